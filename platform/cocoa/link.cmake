# The window layer: X11 for real windows, FreeType and fontconfig for text,
# libpng for window snapshots.
find_package(X11 REQUIRED)
pkg_check_modules(KZ_COCOA_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(kzplatform PRIVATE X11::X11 PkgConfig::KZ_COCOA_FONTS PNG::PNG)
