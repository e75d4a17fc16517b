# Image files: PNG through libpng (with zlib), JPEG through libjpeg.
target_link_libraries(kzplatform PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
