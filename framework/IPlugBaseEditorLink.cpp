// The road between the editor and the plug-in's parameters.

#include "IGraphics.h"
#include "IPlugBase.h"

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

void IPlugBase::RedrawParamControls()
{
  if (!mGraphics) return;
  for (int i = 0; i < NParams(); ++i) mGraphics->SetParameterFromPlug(i, mParams[i]->Value(), false);
}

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
    mParams[idx]->SetNormalized(normalizedValue, grid);
    InformHostOfParamChange(idx, normalizedValue);
  }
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
    InformHostOfParamChange(idx, normalizedValue);
  }
  OnParamChange(idx);
}
