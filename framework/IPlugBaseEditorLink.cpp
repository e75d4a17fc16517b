// The road between the editor and the plug-in's parameters.

#include <algorithm>

#include "IGraphics.h"
#include "IPlugBase.h"

// Does nothing for a null editor. Every control gets its parameter's normalized value before the
// editor is stored in mGraphics, so the audio thread sees the pointer only after PrepDraw and
// FixControlList have made controls reachable by index.
void IPlugBase::AttachGraphics(IGraphics* graphics)
{
  if (!graphics) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  for (int i = 0; i < NParams(); ++i) graphics->SetParameterFromPlug(i, mParams[i]->GetNormalized(), true);
  graphics->PrepDraw();
  // From here on the audio thread may hand values to controls by index.
  graphics->FixControlList();
  mGraphics = graphics;
}

// Takes no lock and does nothing without an editor. Unlike AttachGraphics, it hands each control
// the plain Value() and false as the last argument.
void IPlugBase::RedrawParamControls()
{
  if (!mGraphics) return;
  for (int i = 0; i < NParams(); ++i) mGraphics->SetParameterFromPlug(i, mParams[i]->Value(), false);
}

// Clearing the pointer makes RedrawParamControls and GetGUI see no editor afterwards.
void IPlugBase::DeleteGraphics()
{
  delete mGraphics;
  mGraphics = nullptr;
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue, double grid)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (idx >= 0 && idx < NParams())
  {
    // The host hears only a real change of plain value, for example when grid snapping leaves the
    // parameter on the step it already held.
    const double before = mParams[idx]->Value();
    mParams[idx]->SetNormalized(normalizedValue, grid);
    if (mParams[idx]->Value() != before) InformHostOfGUIChange(idx);
  }
  // Indices up to 999, including ones that are no parameter, reach OnParamChange; larger codes go
  // to OnGUIParamChange.
  if (idx <= 999)
    OnParamChange(idx);
  else
    OnGUIParamChange(idx);
}

void IPlugBase::SetParameterFromGUINative(int idx, double plainValue, double normalizedValue)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (idx >= 0 && idx < NParams())
  {
    mParams[idx]->SetValue(plainValue);
    // Sends the caller's normalized value without comparing, and outside the gesture bookkeeping.
    InformHostOfParamChange(idx, normalizedValue);
  }
  OnParamChange(idx);
}

void IPlugBase::OpenGUIGesture(int paramIdx)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Depth counts every open, even one that names no parameter, so each CloseGUIGesture has a
  // matching open.
  ++mGUIGestureDepth;
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  if (std::find(mGUIGestureParams.begin(), mGUIGestureParams.end(), paramIdx) != mGUIGestureParams.end()) return;
  mGUIGestureParams.push_back(paramIdx);
  BeginInformHostOfParamChange(paramIdx);
}

void IPlugBase::CloseGUIGesture()
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // A close with nothing open is ignored. Only the outermost close ends the begun parameters: two
  // opens need two closes.
  if (mGUIGestureDepth <= 0 || --mGUIGestureDepth > 0) return;
  CloseAllGUIGestures();
}

void IPlugBase::CloseAllGUIGestures()
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mGUIGestureDepth = 0;
  std::vector<int> begun;
  // Swapping first empties the list before the host calls, so a call back in (the lock is
  // recursive) starts from a clean action.
  begun.swap(mGUIGestureParams);
  // Nested: a partner begun inside the pressed parameter's gesture ends first.
  for (auto it = begun.rbegin(); it != begun.rend(); ++it) EndInformHostOfParamChange(*it);
}

void IPlugBase::InformHostOfGUIChange(int idx)
{
  // Outside any action the change becomes its own gesture of begin, value and end.
  if (idx < 0 || idx >= NParams()) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const double normalized = mParams[idx]->GetNormalized();
  if (mGUIGestureDepth == 0)
  {
    BeginInformHostOfParamChange(idx);
    InformHostOfParamChange(idx, normalized);
    EndInformHostOfParamChange(idx);
    return;
  }
  // Inside an action, the first change of a parameter begins it there; CloseGUIGesture ends it
  // later.
  if (std::find(mGUIGestureParams.begin(), mGUIGestureParams.end(), idx) == mGUIGestureParams.end())
  {
    mGUIGestureParams.push_back(idx);
    BeginInformHostOfParamChange(idx);
  }
  InformHostOfParamChange(idx, normalized);
}
