/*
 * Implements a windowless IGraphicsLice for tests. Platform hooks that would open windows, dialogs
 * or prompts instead record their arguments and return answers queued beforehand, while drawing
 * goes through the LICE back buffer and is copied out on DrawScreen. The mouse helpers first set
 * the platform layer's cursor to the event's screen position and then call the base class's
 * OnMouse handlers. After a press, release or double-click they feed one queued answer to any
 * prompt the event opened. Frame and DrawAll stand in for the redraw timer, and HeadlessClock
 * swaps the tick source for an atomic counter that tests move by hand.
 */
#include "HeadlessGraphics.h"

#include <atomic>

#include "IControl.h"
#include "swell/GetTickCount.h"
#include "swell/swell_mouse.h"

HeadlessGraphics::HeadlessGraphics(IPlugBase* plug, int width, int height, int fps, const std::string& resourceFolder)
  : IGraphicsLice(plug, width, height, fps), mResourceFolder(resourceFolder)
{
}

HeadlessGraphics::~HeadlessGraphics()
{
  // Destruction goes through CloseWindow, so SWELL_ForgetView runs for a view that was opened; for
  // one never opened it does nothing.
  CloseWindow();
}

bool HeadlessGraphics::DrawScreen(IRECT* rect)
{
  // The call is counted and the rect recorded even without a back buffer, and the whole buffer is
  // copied whatever the rect says.
  ++mDrawScreenCalls;
  mLastScreenRect = rect ? *rect : IRECT();
  if (!mBackBuffer) return false;
  const int w = mBackBuffer->getWidth(), h = mBackBuffer->getHeight();
  mFramebuffer.resize((size_t)w * h * 4);
  for (int y = 0; y < h; ++y)
  {
    // Rows are addressed by getRowSpan rather than the width, since the bitmap's row stride may
    // differ from its width; the framebuffer is packed at exactly w * 4 bytes per row.
    const LICE_pixel* row = mBackBuffer->getBits() + (size_t)y * mBackBuffer->getRowSpan();
    uint8_t* out = &mFramebuffer[(size_t)y * w * 4];
    for (int x = 0; x < w; ++x)
    {
      *out++ = (uint8_t)LICE_GETR(row[x]);
      *out++ = (uint8_t)LICE_GETG(row[x]);
      *out++ = (uint8_t)LICE_GETB(row[x]);
      *out++ = (uint8_t)LICE_GETA(row[x]);
    }
  }
  return true;
}

bool HeadlessGraphics::DrawIText(IText* text, const char* str, IRECT* rect)
{
  // Missing arguments draw nothing and are not recorded, but still report success.
  if (!text || !str || !rect) return true;
  mTextCalls.push_back({str, *rect, *text});
  // Placeholder glyphs: a block per character, enough to see where text goes.
  const int advance = 5, gw = 4, gh = 6;
  const int n = (int)std::string(str).size();
  // Each glyph advances 5 pixels and the last has no trailing gap, so "ab" is 9 wide; centred in a
  // rect with L 0 and R 20 it starts at 0 + (20 - 9) / 2 = 5.
  const int width = n * advance - 1;
  int x = rect->L;
  if (text->mAlign == IText::kAlignCenter)
    x = rect->L + (rect->W() - width) / 2;
  else if (text->mAlign == IText::kAlignFar)
    x = rect->R - width;
  const int y = rect->T + (rect->H() - gh) / 2;
  IChannelBlend copy(IChannelBlend::kBlendAlpha);
  for (int i = 0; i < n; ++i, x += advance)
  {
    // Spaces only advance; blocks are clipped to the rect and dropped when nothing is left, so
    // text wider than the rect is cut off, not wrapped.
    if (str[i] == ' ') continue;
    IRECT glyph(std::max(x, rect->L), std::max(y, rect->T), std::min(x + gw, rect->R), std::min(y + gh, rect->B));
    if (glyph.W() > 0 && glyph.H() > 0) FillIRect(&text->mColor, &glyph, &copy);
  }
  return true;
}

void HeadlessGraphics::PromptUserInput(IControl* control, IParam* param, bool textMode)
{
  // A param is required unless the prompt is a text entry, and a second prompt from the control
  // already prompting is ignored and not recorded.
  if (!control || (!param && !textMode)) return;
  if (mPromptControl == control) return;
  mPromptCalls.push_back({control, param, textMode});
  mPromptControl = control;
  mPromptParam = param;
}

void HeadlessGraphics::CloseUserInput()
{
  ++mCloseCalls;
  mPromptControl = nullptr;
  mPromptParam = nullptr;
}

void HeadlessGraphics::AnswerPrompt(const std::string& text)
{
  if (!mPromptControl) return;
  SetFromStringAfterPrompt(text.c_str());
  mPromptControl = nullptr;
  mPromptParam = nullptr;
}

void HeadlessGraphics::ServicePrompt()
{
  // At most one queued answer is used per call, and only while a prompt is open; otherwise answers
  // stay queued for later prompts.
  if (mPromptControl && !mPromptAnswers.empty())
  {
    std::string answer = mPromptAnswers.front();
    mPromptAnswers.pop_front();
    AnswerPrompt(answer);
  }
}

void HeadlessGraphics::HostPath(std::string* path)
{
  if (path) *path = mResourceFolder + "/host";
}

void HeadlessGraphics::PluginPath(std::string* path)
{
  if (path) *path = mResourceFolder + "/";
}

void HeadlessGraphics::PluginPathAndName(std::string* path)
{
  if (path) *path = mResourceFolder + "/plugin/";
}

void HeadlessGraphics::PromptForFile(std::string* fileName, EFileAction, const char*, const char*)
{
  if (!fileName) return;
  // The name is cleared first, so with an empty queue the caller gets an empty name.
  fileName->clear();
  if (!mFileAnswers.empty())
  {
    *fileName = mFileAnswers.front();
    mFileAnswers.pop_front();
  }
}

void HeadlessGraphics::PromptForFolder(const char*, std::string* folder, const char* startDir)
{
  // Folders draw from the same answer queue as files, in the same order.
  PromptForFile(folder, kFileOpen, startDir, nullptr);
}

bool HeadlessGraphics::OpenURL(const char* url, const char*, const char*, const char*)
{
  mURLs.push_back(url ? url : "");
  return true;
}

bool HeadlessGraphics::ShowMessage(const char*, const char* text)
{
  mMessages.push_back(text ? text : "");
  return true;
}

bool HeadlessGraphics::InputMessage(const char*, const char* text)
{
  mMessages.push_back(text ? text : "");
  // With no scripted answer left, the question is answered true.
  if (mQuestionAnswers.empty()) return true;
  bool ok = mQuestionAnswers.front();
  mQuestionAnswers.pop_front();
  return ok;
}

void* HeadlessGraphics::OpenWindow(void*)
{
  mOpen = true;
  // An origin set before opening is applied here, since SetScreenOrigin only passes it to the
  // platform layer while the view is open.
  SWELL_SetViewScreenPos(this, mScreenLeft, mScreenTop);
  return this;
}

void HeadlessGraphics::CloseWindow()
{
  if (!mOpen) return;
  mOpen = false;
  SWELL_ForgetView(this);
}

LICE_IBitmap* HeadlessGraphics::OSLoadBitmap(int, const char* name)
{
  ++mImageLoads;
  return LICE_LoadImageFromFolder(mResourceFolder.c_str(), name);
}

void HeadlessGraphics::SetScreenOrigin(int left, int top)
{
  mScreenLeft = left;
  mScreenTop = top;
  if (mOpen) SWELL_SetViewScreenPos(this, left, top);
}

// Screen y grows upward, so editor y is subtracted from the top: with the default origin (100,
// 900), editor point (10, 20) maps to (110, 880).
void HeadlessGraphics::ToScreen(int x, int y, int* sx, int* sy) const
{
  *sx = mScreenLeft + x;
  *sy = mScreenTop - y;
}

void HeadlessGraphics::MovePointer(int x, int y)
{
  int sx, sy;
  ToScreen(x, y, &sx, &sy);
  SWELL_SetCursorPos(sx, sy);
}

void HeadlessGraphics::MouseDown(int x, int y, IMouseMod mod)
{
  MovePointer(x, y);
  OnMouseDown(x, y, &mod);
  // Press, release and double-click may open a prompt, so a queued answer is applied right after
  // them; drag, hover and wheel do not service prompts.
  ServicePrompt();
}

void HeadlessGraphics::MouseUp(int x, int y, IMouseMod mod)
{
  MovePointer(x, y);
  OnMouseUp(x, y, &mod);
  ServicePrompt();
}

void HeadlessGraphics::MouseDrag(int x, int y, IMouseMod mod)
{
  MovePointer(x, y);
  OnMouseDrag(x, y, &mod);
}

bool HeadlessGraphics::MouseDblClick(int x, int y, IMouseMod mod)
{
  MovePointer(x, y);
  bool r = OnMouseDblClick(x, y, &mod);
  ServicePrompt();
  return r;
}

bool HeadlessGraphics::MouseOver(int x, int y, IMouseMod mod)
{
  MovePointer(x, y);
  return OnMouseOver(x, y, &mod);
}

void HeadlessGraphics::MouseWheel(int x, int y, int delta, IMouseMod mod)
{
  MovePointer(x, y);
  OnMouseWheel(x, y, &mod, delta);
}

void HeadlessGraphics::Click(int x, int y, IMouseMod mod)
{
  MouseDown(x, y, mod);
  MouseUp(x, y, mod);
}

void HeadlessGraphics::DragPath(int x, int y, const std::vector<std::pair<int, int>>& offsets, IMouseMod mod)
{
  MouseDown(x, y, mod);
  int lx = x, ly = y;
  // Offsets all count from the press point, not from each other: offsets (5, 0) and (10, 0) from
  // (0, 0) drag to x 5, then x 10; with no offsets the release happens at the press point.
  for (auto [dx, dy] : offsets)
  {
    lx = x + dx;
    ly = y + dy;
    MouseDrag(lx, ly, mod);
  }
  MouseUp(lx, ly, mod);
}

IRECT HeadlessGraphics::Frame()
{
  IRECT area;
  // When nothing is dirty, the default-constructed IRECT is returned unchanged.
  if (IsDirty(&area)) Draw(&area);
  return area;
}

void HeadlessGraphics::DrawAll()
{
  SetAllControlsDirty();
  IRECT all(0, 0, mEditorWidth, mEditorHeight);
  Draw(&all);
}

uint32_t HeadlessGraphics::FramebufferRGBA(int x, int y) const
{
  const int w = mBackBuffer ? mBackBuffer->getWidth() : 0;
  const size_t i = ((size_t)y * w + x) * 4;
  // Coordinates outside the image give 0, and so does every read before a back buffer exists,
  // since w is then 0. R goes in the top byte, down to A in the lowest.
  if (x < 0 || y < 0 || i + 3 >= mFramebuffer.size() || x >= w) return 0;
  return (uint32_t)mFramebuffer[i] << 24 | (uint32_t)mFramebuffer[i + 1] << 16 | (uint32_t)mFramebuffer[i + 2] << 8 |
         mFramebuffer[i + 3];
}

// Only the recorded calls are reset; scripted answers, the image-load count and the framebuffer
// are kept.
void HeadlessGraphics::ClearRecords()
{
  mDrawScreenCalls = 0;
  mTextCalls.clear();
  mPromptCalls.clear();
  mCloseCalls = 0;
  mMessages.clear();
  mURLs.clear();
}

bool HeadlessGraphics::WriteSnapshot(const std::string& path)
{
  // Returns false when there is no back buffer.
  return mBackBuffer && LICE_WritePNG(path.c_str(), mBackBuffer.get(), true);
}

// ---- clock ----

namespace {
// One counter serves every HeadlessClock object; each constructor and Set overwrite it.
std::atomic<uint64_t> gNow{0};
uint64_t FakeTicks()
{
  // Relaxed ordering is enough because only the counter's own value is read, with no other memory
  // ordered against it.
  return gNow.load(std::memory_order_relaxed);
}
}  // namespace

HeadlessClock::HeadlessClock(uint32_t start)
{
  gNow = start;
  SetTickCountSource(FakeTicks);
}

HeadlessClock::~HeadlessClock()
{
  SetTickCountSource(nullptr);
}

void HeadlessClock::Advance(uint32_t ms)
{
  // The add is atomic, so one thread may advance the clock while others read it.
  gNow += ms;
}

void HeadlessClock::Set(uint32_t ms)
{
  gNow = ms;
}
