// The road between the editor and the plug-in's parameters.
//
// The parts that need the editor class (attaching it, pushing values to its
// controls, deleting it) are completed with the editor; until then no
// editor can be attached, so they have nothing to do.

#include "IPlugBase.h"

void IPlugBase::AttachGraphics(IGraphics* graphics)
{
  if (!graphics) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mGraphics = graphics;
}

void IPlugBase::RedrawParamControls()
{
}

void IPlugBase::DeleteGraphics()
{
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
