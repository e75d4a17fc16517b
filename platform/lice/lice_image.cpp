// PNG and JPEG files for the imaging layer.
#include "lice/lice.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace {

// Takes long long so unsigned header sizes arrive unwrapped; the product is formed only after both
// edges pass. Example: 16384 x 4096 is exactly 67,108,864 pixels and passes, while 16384 x 4097
// fails.
bool sizeOk(long long w, long long h) {
  return w > 0 && h > 0 && w <= LICE_MAX_DIM && h <= LICE_MAX_DIM && w * h <= LICE_MAX_PIXELS;
}

// Puts decoded 8-bit pixels (channels per pixel: 3 = RGB, 4 = RGBA) into
// bmp or a new bitmap.
LICE_IBitmap* deliver(const unsigned char* px, int w, int h, int channels, LICE_IBitmap* bmp) {
  // Owns a bitmap only when the caller passed none, so the early return deletes it; the release
  // below hands it over once it is filled.
  std::unique_ptr<LICE_IBitmap> fresh;
  LICE_IBitmap* out = bmp;
  if (!out) {
    fresh = std::make_unique<LICE_MemBitmap>();
    out = fresh.get();
  }
  if (!out->resize(w, h)) return nullptr;
  for (int y = 0; y < h; ++y) {
    // Destination rows step by the row span, while source rows are packed at w * channels bytes;
    // three-channel data gets alpha 255.
    LICE_pixel* d = out->getBits() + (size_t)y * out->getRowSpan();
    const unsigned char* s = px + (size_t)y * w * channels;
    for (int x = 0; x < w; ++x, s += channels)
      d[x] = LICE_RGBA(s[0], s[1], s[2], channels == 4 ? s[3] : 255);
  }
  fresh.release();
  return out;
}

// mgr must stay first: libjpeg keeps only cinfo->err, which the callbacks cast back to the whole
// struct.
struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool truncated;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back into decodeJpeg.
void jpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1); }

void jpegMessage(j_common_ptr cinfo, int level) {
  // Warnings stay quiet; running out of data is a damaged file to us.
  auto* e = reinterpret_cast<JpegErr*>(cinfo->err);
  // A negative level is a warning; JWRN_JPEG_EOF means the data ran out, and the flag stops
  // decodeJpeg's loop and makes it reject the image.
  if (level < 0 && e->mgr.msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

void jpegSilent(j_common_ptr) {}

// Only plain C objects live between setjmp and longjmp here.
unsigned char* decodeJpeg(FILE* fp, int* outW, int* outH) {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  // volatile so the value stored after setjmp is still reliable after a longjmp, letting the error
  // path free it; it is null before the malloc.
  unsigned char* volatile pixels = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegMessage;
  err.mgr.output_message = jpegSilent;
  err.truncated = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, fp);
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeOk(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = (int)cinfo.output_width, h = (int)cinfo.output_height;
  // Rechecked after start because the output size is what gets allocated, and each row holds
  // exactly three components.
  if (cinfo.output_components != 3 || !sizeOk(w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  pixels = static_cast<unsigned char*>(std::malloc((size_t)w * h * 3));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Reads one scanline straight into its row; a truncation warning ends the loop instead of
  // decoding filler rows.
  while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
    JSAMPROW row = pixels + (size_t)cinfo.output_scanline * w * 3;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  const bool complete = cinfo.output_scanline == cinfo.output_height && !err.truncated;
  if (complete) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // truncated is tested again because finish_decompress can raise the end-of-data warning while it
  // reads on.
  if (!complete || err.truncated) {
    std::free(pixels);
    return nullptr;
  }
  *outW = w;
  *outH = h;
  return pixels;
}

std::string lowerExt(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // The unsigned char cast keeps tolower defined for bytes above 127; "x.JPeg" gives "jpeg", and a
  // name with no dot gives an empty string.
  for (char& c : ext) c = (char)std::tolower((unsigned char)c);
  return ext;
}

}  // namespace

LICE_IBitmap* LICE_LoadPNG(const char* filename, LICE_IBitmap* bmp) {
  if (!filename) return nullptr;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, filename)) return nullptr;
  if (!sizeOk(img.width, img.height)) {
    png_image_free(&img);
    return nullptr;
  }
  // libpng converts any source format to 8-bit R, G, B, A bytes, the order deliver expects.
  img.format = PNG_FORMAT_RGBA;
  // nothrow turns an allocation failure into a null return instead of an exception.
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[PNG_IMAGE_SIZE(img)]);
  if (!buf) {
    png_image_free(&img);
    return nullptr;
  }
  const bool ok = png_image_finish_read(&img, nullptr, buf.get(), 0, nullptr) != 0;
  // Data cut short is reported as a warning only; we count it as damage.
  const bool damaged = (img.warning_or_error & 3) != 0 && std::strstr(img.message, "data") != nullptr;
  png_image_free(&img);
  if (!ok || damaged) return nullptr;
  return deliver(buf.get(), (int)img.width, (int)img.height, 4, bmp);
}

namespace {

// Keeps the path and the header's size; the file is decoded at the first call that needs pixels,
// and until then the size comes from the header.
class DeferredPNG final : public LICE_IBitmap {
public:
  DeferredPNG(std::string path, int w, int h) : mPath(std::move(path)), mW(w), mH(h) {}
  LICE_pixel* getBits() override { return pixels().getBits(); }
  const LICE_pixel* getBits() const override { return pixels().getBits(); }
  int getWidth() const override { return mW; }
  int getHeight() const override { return mH; }
  int getRowSpan() const override { return mW; }
  // pixels() runs first to settle the one-time load, so a later access cannot lay the file over
  // the resized bits.
  bool resize(int w, int h) override {
    if (!pixels().resize(w, h)) return false;
    mW = w;
    mH = h;
    return true;
  }

private:
  // call_once lets one thread decode while concurrent first callers wait. A failed load, or a file
  // whose size no longer matches the header read earlier, gives a fully transparent bitmap of the
  // header's size.
  LICE_MemBitmap& pixels() const {
    std::call_once(mOnce, [this] {
      if (!LICE_LoadPNG(mPath.c_str(), &mPixels) || mPixels.getWidth() != mW || mPixels.getHeight() != mH) {
        mPixels.resize(mW, mH);
        std::fill(mPixels.getBits(), mPixels.getBits() + (size_t)mW * mH, LICE_pixel(0));
      }
    });
    return mPixels;
  }

  std::string mPath;
  int mW, mH;
  mutable std::once_flag mOnce;
  mutable LICE_MemBitmap mPixels;
};

}  // namespace

LICE_IBitmap* LICE_LoadPNGDeferred(const char* filename) {
  if (!filename) return nullptr;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, filename)) return nullptr;
  const long long w = img.width, h = img.height;
  png_image_free(&img);
  if (!sizeOk(w, h)) return nullptr;
  return new DeferredPNG(filename, (int)w, (int)h);
}

LICE_IBitmap* LICE_LoadJPG(const char* filename, LICE_IBitmap* bmp) {
  if (!filename) return nullptr;
  FILE* fp = std::fopen(filename, "rb");
  if (!fp) return nullptr;
  int w = 0, h = 0;
  unsigned char* px = decodeJpeg(fp, &w, &h);
  std::fclose(fp);
  if (!px) return nullptr;
  LICE_IBitmap* out = deliver(px, w, h, 3, bmp);
  std::free(px);
  return out;
}

LICE_IBitmap* LICE_LoadImage(const char* filename, LICE_IBitmap* bmp) {
  if (!filename) return nullptr;
  const std::string ext = lowerExt(filename);
  if (ext == "png") return LICE_LoadPNG(filename, bmp);
  if (ext == "jpg" || ext == "jpeg") return LICE_LoadJPG(filename, bmp);
  return nullptr;
}

bool LICE_WritePNG(const char* filename, const LICE_IBitmap* bmp, bool wantAlpha) {
  if (!filename || !bmp || bmp->getWidth() <= 0 || bmp->getHeight() <= 0 || !bmp->getBits()) return false;
  const int w = bmp->getWidth(), h = bmp->getHeight(), ch = wantAlpha ? 4 : 3;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[(size_t)w * h * ch]);
  if (!buf) return false;
  unsigned char* d = buf.get();
  for (int y = 0; y < h; ++y) {
    // Packs the bytes R, G, B, then A when wanted; without alpha the channel is dropped, not
    // blended.
    const LICE_pixel* s = bmp->getBits() + (size_t)y * bmp->getRowSpan();
    for (int x = 0; x < w; ++x) {
      *d++ = (unsigned char)LICE_GETR(s[x]);
      *d++ = (unsigned char)LICE_GETG(s[x]);
      *d++ = (unsigned char)LICE_GETB(s[x]);
      if (wantAlpha) *d++ = (unsigned char)LICE_GETA(s[x]);
    }
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)w;
  img.height = (png_uint_32)h;
  img.format = wantAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&img, filename, 0, buf.get(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

LICE_IBitmap* LICE_LoadImageFromFolder(const char* folder, const char* name) {
  if (!folder || !name) return nullptr;
  std::string file(name);
  // Only the last path component counts; both separators are cut so a
  // name written for another system cannot climb out either.
  size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  // The dot is searched for in the last component only, and a name without one is refused.
  // Example: "..\a.b.JPG" keeps "a.b.JPG", giving base "a.b" and extension "jpg".
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const std::string base = file.substr(0, dot), ext = lowerExt(file);
  // Unlike LoadImage, "jpeg" is refused here, as is a base of "." or "..".
  if (base.empty() || base == "." || base == ".." || (ext != "png" && ext != "jpg")) return nullptr;
  std::string path(folder);
  if (path.empty()) return nullptr;
  if (path.back() != '/') path += '/';
  path += base + "." + ext;
  // No bmp is passed, so a loaded image is always a new bitmap the caller owns.
  return ext == "png" ? LICE_LoadPNG(path.c_str()) : LICE_LoadJPG(path.c_str());
}
