#pragma once
// A headless editor backend for tests: the platform hooks of the editor
// answered without a window system.
//
// - DrawScreen copies the back buffer into an RGBA framebuffer (bytes R, G,
//   B, A per pixel) and counts the calls.
// - Text is drawn as placeholder blocks (one 4 x 6 block per character in
//   the style's colour, laid out by the alignment) and recorded.
// - Prompts, file and folder dialogs and yes/no questions take scripted
//   answers; messages and URLs are recorded.
// - Images come from a resource folder, by base name.
// - Mouse helpers move the virtual pointer of the platform layer to the
//   event's screen position before delivering each event, so controls that
//   ask where the pointer is (mouse-out, knob restore) see it there.
// - HeadlessClock replaces the millisecond tick counter.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "IGraphicsLice.h"

class HeadlessGraphics : public IGraphicsLice
{
public:
  struct TextCall
  {
    std::string text;
    IRECT rect;
    IText style;
  };
  struct PromptCall
  {
    IControl* control;
    IParam* param;
    bool textMode;
  };

  HeadlessGraphics(IPlugBase* plug, int width, int height, int fps = 30, const std::string& resourceFolder = "");
  ~HeadlessGraphics() override;

  // ---- platform hooks ----
  bool DrawScreen(IRECT* rect) override;
  bool DrawIText(IText* text, const char* str, IRECT* rect) override;
  bool IsWindows() override { return false; }
  bool IsCarbon() override { return !mOpen; }
  bool IsCocoa() override { return mOpen && mCocoa; }
  bool GetPosition(int&, int&) override { return false; }
  void PromptUserInput(IControl* control, IParam* param, bool textMode) override;
  void CloseUserInput() override;
  void HostPath(std::string* path) override;
  void PluginPath(std::string* path) override;
  void PluginPathAndName(std::string* path) override;
  void PromptForFile(std::string* fileName, EFileAction action = kFileOpen, const char* dir = nullptr,
                     const char* extensions = nullptr) override;
  void PromptForFolder(const char* title, std::string* folder, const char* startDir = nullptr) override;
  bool PromptForColor(IColor*, const char* = nullptr) override { return false; }
  bool OpenURL(const char* url, const char* = nullptr, const char* = nullptr, const char* = nullptr) override;
  bool ShowMessage(const char* title, const char* text) override;
  bool InputMessage(const char* title, const char* text) override;
  void* CreateReleasePool() override { return nullptr; }
  void DoReleasePool(void*) override {}
  void ActivateWindow() override {}
  void* OpenWindow(void* parentView) override;
  using IGraphics::OpenWindow;
  void CloseWindow() override;
  void* GetWindow() override { return mOpen ? this : nullptr; }
  LICE_IBitmap* OSLoadBitmap(int resourceId, const char* name) override;

  // ---- scripting ----
  // Answers for the next prompts, in order; applied after the mouse event
  // that opened the prompt (the way a text field returns later).
  void ScriptPromptAnswer(const std::string& text) { mPromptAnswers.push_back(text); }
  void ScriptFileAnswer(const std::string& path) { mFileAnswers.push_back(path); }
  void ScriptQuestionAnswer(bool ok) { mQuestionAnswers.push_back(ok); }
  // Closes an open prompt with this text (SetFromStringAfterPrompt).
  void AnswerPrompt(const std::string& text);
  void SetCocoa(bool cocoa) { mCocoa = cocoa; }
  // Where the view's top-left corner lies on the virtual screen.
  void SetScreenOrigin(int left, int top);
  // Editor pixels to screen coordinates (origin bottom left, y up).
  void ToScreen(int x, int y, int* sx, int* sy) const;

  // ---- mouse, with the virtual pointer moved first ----
  void MouseDown(int x, int y, IMouseMod mod = IMouseMod(true));
  void MouseUp(int x, int y, IMouseMod mod = IMouseMod(true));
  void MouseDrag(int x, int y, IMouseMod mod = IMouseMod(true));
  bool MouseDblClick(int x, int y, IMouseMod mod = IMouseMod(true));
  bool MouseOver(int x, int y, IMouseMod mod = IMouseMod());
  void MouseWheel(int x, int y, int delta, IMouseMod mod = IMouseMod());
  void Click(int x, int y, IMouseMod mod = IMouseMod(true));
  // Press at (x, y), drag through the given offsets (each relative to the
  // press point), release at the last point.
  void DragPath(int x, int y, const std::vector<std::pair<int, int>>& offsets, IMouseMod mod = IMouseMod(true));

  // ---- redraw timer ----
  // One timer tick: IsDirty, then Draw of the dirty area. Returns the area
  // drawn (all zero when nothing was dirty).
  IRECT Frame();
  // Marks everything dirty and draws the whole editor.
  void DrawAll();

  // ---- what happened ----
  const std::vector<uint8_t>& Framebuffer() const { return mFramebuffer; }
  // R, G, B, A of the framebuffer pixel (x, y).
  uint32_t FramebufferRGBA(int x, int y) const;
  int DrawScreenCalls() const { return mDrawScreenCalls; }
  const IRECT& LastScreenRect() const { return mLastScreenRect; }
  const std::vector<TextCall>& TextCalls() const { return mTextCalls; }
  const std::vector<PromptCall>& PromptCalls() const { return mPromptCalls; }
  int CloseUserInputCalls() const { return mCloseCalls; }
  const std::vector<std::string>& Messages() const { return mMessages; }
  const std::vector<std::string>& URLs() const { return mURLs; }
  int ImageLoads() const { return mImageLoads; }
  void ClearRecords();
  bool WriteSnapshot(const std::string& path);

private:
  void ServicePrompt();
  void MovePointer(int x, int y);

  std::string mResourceFolder;
  std::vector<uint8_t> mFramebuffer;
  int mDrawScreenCalls = 0;
  IRECT mLastScreenRect;
  std::vector<TextCall> mTextCalls;
  std::vector<PromptCall> mPromptCalls;
  int mCloseCalls = 0;
  std::vector<std::string> mMessages, mURLs;
  std::deque<std::string> mPromptAnswers, mFileAnswers;
  std::deque<bool> mQuestionAnswers;
  int mImageLoads = 0;
  bool mOpen = false;
  bool mCocoa = true;
  int mScreenLeft = 100, mScreenTop = 900;
};

// A replaceable millisecond clock behind GetTickCount; restores the
// system clock when destroyed.
class HeadlessClock
{
public:
  explicit HeadlessClock(uint32_t start = 1000);
  ~HeadlessClock();
  void Advance(uint32_t ms);
  void Set(uint32_t ms);
};
