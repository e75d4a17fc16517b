/*
 * Implements the Cocoa window layer over the back buffer. OpenCocoaWindow makes an IGraphicsCocoa
 * view, and DrawScreen fills it with an image of the back buffer. DrawIText draws system-font text
 * straight into the buffer through a Core Graphics context built around the buffer's pixels. That
 * context, the text attributes and the last text style are cached on the object and rebuilt or
 * updated only when the buffer or the style changes. Work started off the main thread is posted to
 * the main run loop behind a weak reference that dies in the destructor, and bundle paths and
 * image loading find the bundle through mBundleIdentifier.
 */
#include "IGraphicsMac.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "IControl.h"
#include "IGraphicsCocoa.h"
#include "IParam.h"
#include "audiounit/Gestalt.h"
#include "cocoa/AppKit.h"
#include "corefoundation/CoreFoundation.h"
#include "coregraphics/CoreGraphics.h"

namespace {

NSColor ToNSColor(const IColor& c)
{
  // Channels are 0..255 integers, and dividing by 255.0 gives the 0..1 components Cocoa expects,
  // so 127 becomes about 0.498.
  return NSColor::colorWithCalibratedRed(c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

NSTextAlignment ToAlignment(IText::EAlign a)
{
  // Centre is the answer for kAlignCenter and for any value other than near and far.
  switch (a)
  {
    case IText::kAlignNear: return NSLeftTextAlignment;
    case IText::kAlignFar: return NSRightTextAlignment;
    default: return NSCenterTextAlignment;
  }
}

bool SameColor(const IColor& a, const IColor& b)
{
  return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B;
}

// A Core Foundation object released at the end of a scope.
struct CFHolder
{
  CFTypeRef ref;
  explicit CFHolder(CFTypeRef r) : ref(r) {}
  ~CFHolder()
  {
    // Null is allowed, so the result of a failed Create or Copy call can be held without a check.
    if (ref) CFRelease(ref);
  }
  CFHolder(const CFHolder&) = delete;
  CFHolder& operator=(const CFHolder&) = delete;
};

CFBundleRef FindBundle(const std::string& identifier)
{
  // An empty identifier gives null before any Core Foundation call is made.
  if (identifier.empty()) return nullptr;
  CFHolder id(CFStringCreateWithCString(nullptr, identifier.c_str(), kCFStringEncodingUTF8));
  // The bundle comes from a Get call and is not released here; only the temporary string is.
  return id.ref ? CFBundleGetBundleWithIdentifier((CFStringRef)id.ref) : nullptr;
}

// The file-system path of a URL, in UTF-8; empty when it has none.
std::string URLPath(CFURLRef url)
{
  if (!url) return "";
  // A path longer than the 4096-byte buffer makes the conversion fail, which gives the empty
  // string.
  std::vector<char> buf(4096);
  if (!CFURLGetFileSystemRepresentation(url, true, (UInt8*)buf.data(), (CFIndex)buf.size())) return "";
  return std::string(buf.data());
}

}  // namespace

// ---- pools ----
CocoaAutoReleasePool::CocoaAutoReleasePool() : mPool(new NSAutoreleasePool) {}
// Releasing the pool made in the constructor drains what was autoreleased during the scope.
CocoaAutoReleasePool::~CocoaAutoReleasePool() { static_cast<NSAutoreleasePool*>(mPool)->release(); }

// ---- construction ----
IGraphicsMac::IGraphicsMac(IPlugBase* plug, int width, int height, int fps)
  : IGraphicsLice(plug, width, height, fps), mAlive(std::make_shared<IGraphicsMac*>(this)), mAliveWeak(mAlive)
{
  mLastText = IText();
  NSApplicationLoad();
}

IGraphicsMac::~IGraphicsMac()
{
  // Closing runs first, while the object is still whole. Resetting mAlive afterwards expires the
  // weak reference, so posted work that has not run yet finds no editor.
  CloseWindow();
  mAlive.reset();
  if (mTextAttributes) mTextAttributes->release();
  if (mBackContext) CGContextRelease(mBackContext);
}

// ---- view ----
void* IGraphicsMac::OpenWindow(void* parentView)
{
  // Any parent given to us is a view of our window layer.
  return OpenCocoaWindow(parentView);
}

void* IGraphicsMac::OpenCocoaWindow(void* parentView)
{
  // Any earlier view is closed first, so the editor holds at most one view.
  CloseWindow();
  mView = new IGraphicsCocoa(this);
  mViewOpen = true;
  if (parentView) static_cast<NSView*>(parentView)->addSubview(mView);
  mView->reactivate();
  return mView;
}

void IGraphicsMac::CloseWindow()
{
  // While a Carbon window is recorded, closing only forgets it and leaves mView as it is.
  if (mCarbonWindow)
  {
    mCarbonWindow = nullptr;
    return;
  }
  if (!mView) return;
  EndMouseActions();
  IGraphicsCocoa* view = mView;
  // The timer is stopped and mView cleared before the view is detached and released.
  view->killTimer();
  mView = nullptr;
  mViewOpen = false;
  // The view is detached only while it still points at this editor.
  if (view->mGraphics == this)
  {
    view->mGraphics = nullptr;
    view->removeFromSuperview();
  }
  view->release();  // the editor's own reference; a host that holds the view keeps it
}

void* IGraphicsMac::GetWindow() { return mView; }

bool IGraphicsMac::WindowIsOpen() { return mCarbonWindow || mView; }

void IGraphicsMac::Resize(int w, int h)
{
  IGraphics::Resize(w, h);
  // After a resize, BackBufferContext sees the changed bits or size and builds a new context.
  if (mBackBuffer) mBackBuffer->resize(w, h);
  // Only a Cocoa view is resized here.
  if (mView && !mCarbonWindow) mView->setFrameSize(NSMakeSize(w, h));
}

// ---- drawing ----
CGContext* IGraphicsMac::BackBufferContext()
{
  if (!mBackBuffer || !mBackBuffer->getBits()) return nullptr;
  const void* bits = mBackBuffer->getBits();
  // The cached context is dropped when the buffer's memory moved or its width or height changed,
  // as after a Resize that reallocates the pixels.
  if (mBackContext && (bits != mBackContextBits || (int)CGBitmapContextGetWidth(mBackContext) != mBackBuffer->getWidth() ||
                       (int)CGBitmapContextGetHeight(mBackContext) != mBackBuffer->getHeight()))
  {
    CGContextRelease(mBackContext);
    mBackContext = nullptr;
  }
  if (!mBackContext)
  {
    // The imaging layer's pixels are the bytes A, R, G, B; the alpha byte is
    // not shown (the view is opaque).
    mBackContext = CGBitmapContextCreate(mBackBuffer->getBits(), (size_t)mBackBuffer->getWidth(),
                                         (size_t)mBackBuffer->getHeight(), 8,
                                         (size_t)mBackBuffer->getRowSpan() * 4, nullptr,
                                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big);
    if (!mBackContext) return nullptr;
    // Editor coordinates: origin top left, y down.
    CGContextTranslateCTM(mBackContext, 0, mBackBuffer->getHeight());
    CGContextScaleCTM(mBackContext, 1, -1);
    // The wrapped memory is remembered for the comparison above.
    mBackContextBits = bits;
  }
  return mBackContext;
}

bool IGraphicsMac::DrawScreen(IRECT*)
{
  if (!mView) return false;
  NSGraphicsContext* current = NSGraphicsContext::currentContext();
  CGContextRef back = BackBufferContext();
  if (!current || !back) return false;
  // A flipped wrapper of the view's current port, so the image lands with y growing downward like
  // the editor.
  NSRef<NSGraphicsContext> flipped =
    NSRef<NSGraphicsContext>::adopt(NSGraphicsContext::graphicsContextWithGraphicsPort(current->graphicsPort(), true));
  CGContextRef port = flipped->graphicsPort();
  // The image is a snapshot of the buffer at this moment and is released right after drawing.
  CGImageRef image = CGBitmapContextCreateImage(back);
  // The whole buffer; the view system clips to the area being redrawn.
  CGContextDrawImage(port, CGRectMake(0, 0, mEditorWidth, mEditorHeight), image);
  CGImageRelease(image);
  return true;
}

namespace {
// The box text is laid out in: the rectangle raised by a quarter of the
// font size, so that the glyphs sit where the rectangle's text belongs.
IRECT TextBox(const IText& style, const IRECT& rect)
{
  // Size 14 gives (int)12.6 = 12, so the box is raised by 12 / 4 = 3 pixels.
  const int offset = (int)(style.mSize * 0.9) / 4;
  return IRECT(rect.L, rect.T - offset, rect.R, rect.B - offset);
}
}  // namespace

IRECT IGraphicsMac::TextReach(const IText& style, const IRECT& rect)
{
  // Callers get the same raised box that DrawIText lays text out in.
  return TextBox(style, rect);
}

bool IGraphicsMac::DrawIText(IText* text, const char* str, IRECT* rect)
{
  if (!text || !str || !rect) return false;
  const bool first = !mTextAttributes;
  if (first)
  {
    // The font of the first text drawn serves every later text.
    mTextAttributes = new NSTextAttributes;
    // The font is 90% of the style's size, truncated, so size 14 asks for a 12-point font. Later
    // calls keep this font even with another mFont or mSize.
    NSRef<NSFont> font = NSRef<NSFont>::adopt(NSFont::fontWithName(text->mFont, (int)(text->mSize * 0.9)));
    mTextAttributes->setFont(font.get());
    mLastText.mFont = text->mFont;
    mTextAttributes->setForegroundColor(ToNSColor(text->mColor));
    mLastText.mColor = text->mColor;
  }
  else if (!SameColor(text->mColor, mLastText.mColor))
  {
    mTextAttributes->setForegroundColor(ToNSColor(text->mColor));
    mLastText.mColor = text->mColor;
  }
  if (first || text->mAlign != mLastText.mAlign)
  {
    mTextAttributes->setAlignment(ToAlignment(text->mAlign));
    mLastText.mAlign = text->mAlign;
  }
  const int s = (int)(text->mSize * 0.9);
  // Text is antialiased only above 11 scaled points: size 14 (12 points) is smoothed, size 12 (10
  // points) is not.
  const bool antialias = s > 11;
  CGContextRef back = BackBufferContext();
  // Without a buffer the text is skipped and the call still reports success.
  if (!back) return true;
  // Glyphs stay inside the text's box and the area being redrawn: what lies
  // outside was not cleared, and drawing there again would pile up ink.
  const IRECT box = TextBox(*text, *rect);
  const IRECT clip = InRedraw() ? box.Intersect(&mDrawArea) : box;
  // Intersect returns the all-zero rectangle when the box and the draw area do not meet; Empty
  // reports that, and nothing is drawn.
  if (clip.Empty()) return true;
  // Both the Cocoa and the Core Graphics states are saved, so the clip and the temporary current
  // context are undone afterwards in reverse order.
  NSGraphicsContext::saveGraphicsState();
  CGContextSaveGState(back);
  CGContextClipToRect(back, CGRectMake(clip.L, clip.T, clip.R - clip.L, clip.B - clip.T));
  NSRef<NSGraphicsContext> ctx = NSRef<NSGraphicsContext>::adopt(NSGraphicsContext::graphicsContextWithGraphicsPort(back, true));
  ctx->setShouldAntialias(antialias);
  // The string is drawn into the current context, so the buffer's context is made current for this
  // call only.
  NSGraphicsContext::setCurrentContext(ctx.get());
  NSStringDrawWithRect(str, NSMakeRect(box.L, box.T, box.R - box.L, box.B - box.T),
                       NSStringDrawingUsesLineFragmentOrigin, mTextAttributes);
  CGContextRestoreGState(back);
  NSGraphicsContext::restoreGraphicsState();
  return true;
}

// ---- typed values ----
void IGraphicsMac::PromptUserInput(IControl* control, IParam* param, bool textMode)
{
  // A second prompt for the control already being edited is ignored.
  if (mPromptControl && mPromptControl == control) return;
  if (mPromptControl)
  {
    // The open prompt of another control ends first, its text applied.
    if (mView)
      mView->EndUserEdit();
    else
      EndUserEdit();
  }
  // Without a control, or without a parameter outside text mode, nothing opens, but an earlier
  // prompt has still been ended.
  if (!control || (!param && !textMode)) return;

  IRECT box;
  std::string text;
  bool editable = true, secure = false;
  if (!textMode)
  {
    char buf[IParam::kDisplayBufSize];
    param->GetDisplayForHost(param->Value(), false, buf);
    text = buf;
    // Value prompts are 60 pixels wide unless the parameter has named values. Then the width is 24
    // plus 8 per character of the longest name: "off" and "on" give 8*3+24 = 48.
    int width = 60;
    if (param->GetNDisplayTexts() > 0)
    {
      width = 24;
      double lo = 0, hi = 0;
      param->GetBounds(&lo, &hi);
      // Every integer from the lower to the upper bound is visited; a value with no name returns
      // "" and adds only 24.
      for (int v = (int)lo; v <= (int)hi; ++v)
        width = std::max(width, 8 * (int)std::strlen(param->GetDisplayText(v)) + 24);
    }
    const IRECT* r = control->GetRECT();
    const int cx = (int)((r->L + r->R) * 0.5), cy = (int)((r->T + r->B) * 0.5);
    // The box is 20 pixels high and centred on the control; its right edge is left + width, so odd
    // widths keep their full size.
    box = IRECT(cx - width / 2, cy - 10, cx - width / 2 + width, cy + 10);
  }
  else
  {
    box = *control->GetRECT();
    if (auto* t = dynamic_cast<ITextControl*>(control)) text = t->GetText();
    if (auto* e = dynamic_cast<IEditableTextControl*>(control))
    {
      editable = e->IsEditable();
      secure = e->IsSecure();
    }
  }
  // The control and parameter are recorded even without a view, so EndUserEdit can clear them
  // later.
  if (mView) mView->MakeInputPrompt(&box, param, text.c_str(), editable, secure);
  mPromptControl = control;
  mPromptParam = param;
}

void IGraphicsMac::CloseUserInput()
{
  // The prompt ends only through the view; without one, the recorded control stays.
  if (mView) mView->EndUserEdit();
}

// ---- paths ----
bool IGraphicsMac::BundlePath(std::string* out, int which)
{
  CocoaAutoReleasePool pool;
  CFBundleRef bundle = FindBundle(mBundleIdentifier);
  if (!bundle) return false;
  // which 0 asks for the executable; any other value asks for the bundle itself.
  CFHolder url(which == 0 ? CFBundleCopyExecutableURL(bundle) : CFBundleCopyBundleURL(bundle));
  std::string path = URLPath((CFURLRef)url.ref);
  if (path.empty()) return false;
  // For which 1, trailing slashes are stripped and the last component dropped, giving the folder
  // that holds the bundle. "/a/b/Synth.bundle/" becomes "/a/b" and then "/a/b/".
  if (which == 1)
  {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    path = path.substr(0, slash);
  }
  // Folder answers end in "/"; the executable path does not.
  if (which != 0) path += "/";
  *out = path;
  return true;
}

void IGraphicsMac::HostPath(std::string* path)
{
  // On failure BundlePath returns before writing, so the string keeps its old contents.
  if (path) BundlePath(path, 0);
}
void IGraphicsMac::PluginPath(std::string* path)
{
  if (path) BundlePath(path, 1);
}
void IGraphicsMac::PluginPathAndName(std::string* path)
{
  if (!path) return;
  std::string p;
  if (!BundlePath(&p, 2)) return;
  // The bundle's own path with one "/" after it.
  while (p.size() > 1 && p[p.size() - 1] == '/' && p[p.size() - 2] == '/') p.pop_back();
  *path = p;
}

// ---- panels, alerts, URLs ----
void IGraphicsMac::PromptForFile(std::string* fileName, EFileAction action, const char* dir, const char* extensions)
{
  if (!fileName) return;
  fileName->clear();
  // With no open view the answer stays empty, meaning nothing was chosen.
  if (!WindowIsOpen() || !mView) return;
  mView->reactivate();
  mView->showNSOpenSavePanel(fileName, (int)action, dir, extensions);
}

void IGraphicsMac::PromptForFolder(const char* title, std::string* folder, const char* startDir)
{
  if (!folder) return;
  folder->clear();
  if (!WindowIsOpen() || !mView) return;
  mView->reactivate();
  mView->showNSFolderPanel(folder, startDir, title);
}

bool IGraphicsMac::OpenURL(const char* url, const char*, const char*, const char*)
{
  // A null URL and a string that makes no URL both count as success; only the workspace can answer
  // false.
  if (!url) return true;
  CocoaAutoReleasePool pool;
  const std::string s(url);
  // A string containing "http" anywhere is read as a URL and anything else as a file path, so
  // "/tmp/a.html" opens as a file.
  NSRef<NSURL> u = NSRef<NSURL>::adopt(s.find("http") != std::string::npos ? NSURL::URLWithString(s)
                                                                             : NSURL::fileURLWithPath(s));
  if (!u) return true;
  return NSWorkspace::sharedWorkspace()->openURL(u.get());
}

namespace {
int RunAlert(const char* text, bool question)
{
  try
  {
    NSRef<NSAlert> alert = NSRef<NSAlert>::adopt(new NSAlert);
    alert->setMessageText(text ? text : "");
    alert->addButtonWithTitle("OK");
    if (question) alert->addButtonWithTitle("Cancel");
    alert->setIcon(nullptr);
    alert->setAlertStyle(NSInformationalAlertStyle);
    // runModal answers the first button for OK and the second for Cancel.
    return alert->runModal();
  }
  catch (...)
  {
    return NSAlertSecondButtonReturn;  // as after a cancel
  }
}
}  // namespace

bool IGraphicsMac::ShowMessage(const char*, const char* text)
{
  RunAlert(text, false);
  // After the modal alert the editor's view is brought back to the front.
  ActivateWindow();
  return true;
}

bool IGraphicsMac::InputMessage(const char*, const char* text)
{
  const int r = RunAlert(text, true);
  ActivateWindow();
  // The answer is true only when OK was pressed; an alert that threw counts as Cancel.
  return r == NSAlertFirstButtonReturn;
}

void IGraphicsMac::PostToMain(void (*work)(IGraphicsMac*))
{
  // Only a weak reference travels with the block, and it is locked on the main thread just before
  // the work runs.
  std::weak_ptr<IGraphicsMac*> alive = mAliveWeak;
  NSRunLoop::mainRunLoop()->performBlock([alive, work] {
    if (std::shared_ptr<IGraphicsMac*> g = alive.lock()) work(*g);
  });
}

void IGraphicsMac::ActivateWindow()
{
  if (!NSThread::isMainThread())
  {
    // The main thread may be closing the view right now: hand it over.
    PostToMain([](IGraphicsMac* g) { g->ActivateWindow(); });
    return;
  }
  if (mView) mView->reactivate();
}

void* IGraphicsMac::CreateReleasePool()
{
  // A pool is made only while a Cocoa view is open; otherwise the answer is null, which
  // DoReleasePool ignores.
  return mViewOpen.load() ? new NSAutoreleasePool : nullptr;
}

void IGraphicsMac::DoReleasePool(void* pool)
{
  if (!pool) return;
  try
  {
    // Exceptions from draining are caught here and go no further.
    static_cast<NSAutoreleasePool*>(pool)->release();
  }
  catch (...)
  {
  }
}

// ---- resources ----
LICE_IBitmap* IGraphicsMac::OSLoadBitmap(int, const char* name)
{
  // The resource number is ignored; only the name selects the image.
  return LoadImgFromResourceOSX(mBundleIdentifier.c_str(), name);
}

LICE_IBitmap* LoadImgFromResourceOSX(const char* bundleIdentifier, const char* fileName)
{
  if (!fileName || !bundleIdentifier) return nullptr;
  CocoaAutoReleasePool pool;
  const std::string name(fileName);
  const size_t dot = name.find_last_of('.');
  // Without a dot, the whole name is taken as the extension. The comparison is done in lowercase,
  // so "Knob.PNG" is accepted.
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  for (char& c : ext) c = (char)std::tolower((unsigned char)c);
  if (ext != "png" && ext != "jpg") return nullptr;
  CFBundleRef bundle = FindBundle(bundleIdentifier);
  if (!bundle) return nullptr;
  // Only the base name counts, so "../img/x.png" stays inside the resources.
  const size_t slash = name.find_last_of("/\\");
  std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t bdot = base.find_last_of('.');
  // The extension is removed from the base and added back in lowercase, so "img/Knob.PNG" becomes
  // "<resources>/Knob.png".
  if (bdot != std::string::npos) base.erase(bdot);
  // Empty, "." and ".." base names are rejected, so the path cannot name the resources directory
  // or its parent.
  if (base.empty() || base == "." || base == "..") return nullptr;
  CFHolder res(CFBundleCopyResourcesDirectoryURL(bundle));
  const std::string dir = URLPath((CFURLRef)res.ref);
  if (dir.empty()) return nullptr;
  const std::string path = dir + "/" + base + "." + ext;
  std::error_code ec;
  // The error_code overload answers a missing or unreadable file with false instead of throwing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return nullptr;
  // PNG pixels are decoded when first drawn: plug-ins that are never shown
  // never pay for their editor's images.
  return ext == "png" ? LICE_LoadPNGDeferred(path.c_str()) : LICE_LoadJPG(path.c_str());
}

int IGraphicsMac::GetUserOSVersion()
{
  SInt32 v = 0;
  // Gestalt returns nonzero on failure, which is answered as 0.
  if (Gestalt(gestaltSystemVersion, &v) != 0) return 0;
  return (int)v;
}
