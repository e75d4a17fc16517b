#pragma once
// The editor's window layer: shows the back buffer in a Cocoa view, draws
// text with the system's fonts, runs the typed-value prompts, panels,
// alerts and questions, opens URLs, answers the bundle's paths and loads
// the editor's images from the bundle's resources.
//
// Threads: everything runs on the main thread except what the plug-in's
// worker threads call (ShowMessage, InputMessage, OpenURL, ActivateWindow,
// CreateReleasePool, DoReleasePool). Those never touch the view: work for
// the view is posted to the main run loop, where it runs only while this
// editor still exists.

#include <atomic>
#include <memory>
#include <string>

#include "IGraphicsLice.h"

class IGraphicsCocoa;
class NSTextAttributes;
struct CGContext;

class IGraphicsMac : public IGraphicsLice
{
public:
  IGraphicsMac(IPlugBase* plug, int width, int height, int fps = 0);
  ~IGraphicsMac() override;

  bool DrawScreen(IRECT* rect) override;
  bool DrawIText(IText* text, const char* str, IRECT* rect) override;
  IRECT TextReach(const IText& style, const IRECT& rect) override;
  bool IsWindows() override { return false; }
  bool IsCarbon() override { return !mViewOpen.load(); }
  bool IsCocoa() override { return mViewOpen.load(); }
  void Resize(int w, int h) override;
  bool GetPosition(int&, int&) override { return false; }
  bool WindowIsOpen() override;
  void PromptUserInput(IControl* control, IParam* param, bool textMode) override;
  void CloseUserInput() override;
  void HostPath(std::string* path) override;
  void PluginPath(std::string* path) override;
  void PluginPathAndName(std::string* path) override;
  void PromptForFile(std::string* fileName, EFileAction action = kFileOpen, const char* dir = nullptr,
                     const char* extensions = nullptr) override;
  void PromptForFolder(const char* title, std::string* folder, const char* startDir = nullptr) override;
  bool PromptForColor(IColor*, const char* = nullptr) override { return false; }
  bool OpenURL(const char* url, const char* windowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsgOnFailure = nullptr) override;
  bool ShowMessage(const char* title, const char* text) override;
  bool InputMessage(const char* title, const char* text) override;
  void* CreateReleasePool() override;
  void DoReleasePool(void* pool) override;
  void ActivateWindow() override;
  void* OpenWindow(void* parentView) override;
  void* OpenWindow(void* window, void* control) override { return OpenCarbonWindow(window, control); }
  void CloseWindow() override;
  void* GetWindow() override;
  LICE_IBitmap* OSLoadBitmap(int resourceId, const char* name) override;

  void* OpenCocoaWindow(void* parentView);
  // Carbon windows are never made here.
  void* OpenCarbonWindow(void*, void*) { return nullptr; }
  // Forgets the edited control and parameter.
  void EndUserEdit()
  {
    mPromptControl = nullptr;
    mPromptParam = nullptr;
  }
  // The system version in packed decimal (0x1068 for 10.6.8); 0 when none.
  static int GetUserOSVersion();

  IGraphicsCocoa* GetView() const { return mView; }

  // The plug-in bundle's identifier; the plug-in writes it right after
  // construction.
  std::string mBundleIdentifier;

private:
  bool BundlePath(std::string* out, int which);
  CGContext* BackBufferContext();
  void PostToMain(void (*work)(IGraphicsMac*));

  void* mCarbonWindow = nullptr;
  IGraphicsCocoa* mView = nullptr;
  std::atomic<bool> mViewOpen{false};
  NSTextAttributes* mTextAttributes = nullptr;
  IText mLastText;
  CGContext* mBackContext = nullptr;
  const void* mBackContextBits = nullptr;
  // Posted work holds a weak reference: it runs only while this editor lives
  // (destruction happens on the main thread, where the work runs).
  std::shared_ptr<IGraphicsMac*> mAlive;
  const std::weak_ptr<IGraphicsMac*> mAliveWeak;
};

// An autorelease pool for the life of a scope.
class CocoaAutoReleasePool
{
public:
  CocoaAutoReleasePool();
  ~CocoaAutoReleasePool();
  CocoaAutoReleasePool(const CocoaAutoReleasePool&) = delete;
  CocoaAutoReleasePool& operator=(const CocoaAutoReleasePool&) = delete;

private:
  void* mPool;
};

// A new bitmap of the image "name" (its base name, png or jpg) in the
// resources of the bundle with that identifier, or null.
LICE_IBitmap* LoadImgFromResourceOSX(const char* bundleIdentifier, const char* fileName);
