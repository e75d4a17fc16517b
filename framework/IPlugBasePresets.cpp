// Parameter state and framework presets of the plug-in base.

#include <atomic>
#include <cstdio>

#include "IPlugBase.h"

namespace {
// The marker that MakePresetParamsFromNamedParams puts in entries that the
// argument list leaves open.
constexpr double kUnsetParamValue = 9.999e-08;

// Bool, int and enum parameters take their preset value as an int argument, other types as a
// double. The caller's argument types must match, because va_arg reads by type. A bool given true
// is read as int 1 and stored as 1.0.
double NextPresetArg(const IParam* p, va_list* args)
{
  switch (p->Type())
  {
    case IParam::kTypeBool:
    case IParam::kTypeInt:
    case IParam::kTypeEnum:
      return (double)va_arg(*args, int);
    default:
      return va_arg(*args, double);
  }
}
}  // namespace

// Writes each parameter's plain value as one double, in index order. Returns false at the first
// Put that fails.
bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  for (auto& p : mParams)
  {
    double v = p->Value();
    if (chunk->Put(&v) <= 0) return false;
  }
  return true;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int pos)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  // Reading stops once Get returns a negative position. OnParamReset still notifies every
  // parameter, and the last position, possibly negative, is returned.
  for (int i = 0; i < NParams() && pos >= 0; ++i)
  {
    double v = 0.0;
    pos = chunk->Get(&v, pos);
    mParams[i]->SetValue(v);
  }
  OnParamReset();
  return pos;
}

namespace {
// Per thread: the audio thread may sweep (a preset switch) while the main
// thread makes a single change.
thread_local int tParamResetDepth = 0;
}  // namespace

void IPlugBase::OnParamReset()
{
  // A counter rather than a flag, so a nested reset keeps InParamReset true until the outermost
  // one ends.
  ++tParamResetDepth;
  for (int i = 0; i < NParams(); ++i) OnParamChange(i);
  --tParamResetDepth;
}

bool IPlugBase::InParamReset()
{
  return tParamResetDepth > 0;
}

bool IPlugBase::SerializeState(ByteChunk* chunk)
{
  return SerializeParams(chunk);
}

int IPlugBase::UnserializeState(ByteChunk* chunk, int pos)
{
  return UnserializeParams(chunk, pos);
}

void IPlugBase::MakePresetState(ByteChunk* chunk, va_list args)
{
  MakePresetParams(chunk, args);
}

void IPlugBase::MakePresetStateFromNamedParams(ByteChunk* chunk, int nParamsNamed, va_list args)
{
  MakePresetParamsFromNamedParams(chunk, nParamsNamed, args);
}

void IPlugBase::MakePresetParams(ByteChunk* chunk, va_list args)
{
  va_list ap;
  // The copy leaves the caller's list untouched. One argument is read per parameter, in index
  // order.
  va_copy(ap, args);
  for (auto& p : mParams)
  {
    double v = NextPresetArg(p.get(), &ap);
    chunk->Put(&v);
  }
  va_end(ap);
}

// The arguments are (index, value) pairs. Every entry starts as the marker, named pairs overwrite
// theirs, and unnamed parameters take their current value. With three parameters and the pair (1,
// 0.5), the chunk holds the current value of 0, then 0.5, then the current value of 2. An index
// outside the parameters aborts.
void IPlugBase::MakePresetParamsFromNamedParams(ByteChunk* chunk, int nParamsNamed, va_list args)
{
  const int n = NParams();
  std::vector<double> values((std::size_t)n, kUnsetParamValue);
  va_list ap;
  va_copy(ap, args);
  for (int k = 0; k < nParamsNamed; ++k)
  {
    int idx = va_arg(ap, int);
    if (idx < 0 || idx >= n)
    {
      std::fprintf(stderr, "assertion failed: paramIdx >= 0 && paramIdx < n (%d)\n", idx);
      std::abort();
    }
    values[(std::size_t)idx] = NextPresetArg(mParams[idx].get(), &ap);
  }
  va_end(ap);
  for (int i = 0; i < n; ++i)
  {
    double v = values[(std::size_t)i] == kUnsetParamValue ? mParams[i]->Value() : values[(std::size_t)i];
    chunk->Put(&v);
  }
}

void IPlugBase::MakeDefaultPreset(const char* name, int nPresets)
{
  // Fills up to nPresets empty slots with the current state; when no slot is left, the remaining
  // iterations do nothing.
  for (int i = 0; i < nPresets; ++i)
  {
    IPreset* preset = GetNextUninitializedPreset(&mPresets);
    if (!preset) continue;
    preset->mInitialized = true;
    preset->mName = name ? name : "Default";
    SerializeState(&preset->mChunk);
  }
}

bool IPlugBase::MakePreset(const char* name, ...)
{
  // Claims the first empty slot; false when every slot holds state. The arguments give one value
  // per parameter.
  IPreset* preset = GetNextUninitializedPreset(&mPresets);
  if (!preset) return false;
  preset->mInitialized = true;
  preset->mName = name ? name : "";
  va_list args;
  va_start(args, name);
  MakePresetState(&preset->mChunk, args);
  va_end(args);
  return true;
}

bool IPlugBase::MakePresetFromNamedParams(const char* name, int nParamsNamed, ...)
{
  IPreset* preset = GetNextUninitializedPreset(&mPresets);
  if (!preset) return false;
  preset->mInitialized = true;
  preset->mName = name ? name : "";
  va_list args;
  va_start(args, nParamsNamed);
  MakePresetStateFromNamedParams(&preset->mChunk, nParamsNamed, args);
  va_end(args);
  return true;
}

// Acts only on an empty list: it adds one slot and fills it from the current state.
// MakeDefaultPreset then renames it from "- 1 -" to "Default".
void IPlugBase::EnsureDefaultPreset()
{
  if (!mPresets.empty()) return;
  auto preset = std::make_unique<IPreset>();
  preset->mName = "- 1 -";
  mPresets.push_back(std::move(preset));
  MakeDefaultPreset(nullptr, 1);
}

bool IPlugBase::RestorePreset(int idx)
{
  if (idx < 0 || idx >= NPresets()) return false;
  IPreset* preset = mPresets[idx].get();
  bool ok;
  // A preset with state is loaded. An empty slot is instead claimed with a "user preset N" name
  // and the current state. Only on success does it become current and the controls redraw.
  if (preset->mInitialized)
  {
    ok = UnserializeState(&preset->mChunk, 0) > 0;
  }
  else
  {
    preset->mInitialized = true;
    preset->mName = MakeDefaultUserPresetName(&mPresets);
    ok = SerializeState(&preset->mChunk);
  }
  if (ok)
  {
    mCurrentPresetIdx = idx;
    RedrawParamControls();
  }
  return ok;
}

bool IPlugBase::RestorePreset(const char* name)
{
  // An empty name is refused; the first preset with an equal name wins.
  if (!name || !name[0]) return false;
  for (int i = 0; i < NPresets(); ++i)
    if (mPresets[i]->mName == name) return RestorePreset(i);
  return false;
}

void IPlugBase::PruneUninitializedPresets()
{
  std::erase_if(mPresets, [](const std::unique_ptr<IPreset>& p) { return !p->mInitialized; });
}

const char* IPlugBase::GetPresetName(int idx) const
{
  return idx >= 0 && idx < NPresets() ? mPresets[idx]->mName.c_str() : "";
}

bool IPlugBase::IsPresetInitialized(int idx) const
{
  return idx >= 0 && idx < NPresets() && mPresets[idx]->mInitialized;
}

bool IPlugBase::SerializePresets(ByteChunk* chunk)
{
  // Per preset the layout is its name, a one-byte flag, then its chunk only when the flag is 1.
  for (auto& p : mPresets)
  {
    chunk->PutStr(p->mName.c_str());
    char init = p->mInitialized ? 1 : 0;
    chunk->Put(&init);
    if (p->mInitialized && chunk->PutChunk(&p->mChunk) < 0) return false;
  }
  return true;
}

int IPlugBase::UnserializePresets(ByteChunk* chunk, int pos)
{
  // Reads only into the existing slots, so stored data can never add presets. Each stored state
  // passes through the parameters and is written back with SerializeState.
  for (int i = 0; i < NPresets() && pos >= 0; ++i)
  {
    IPreset* preset = mPresets[i].get();
    pos = chunk->GetStr(&preset->mName, pos);
    char init = 0;
    pos = chunk->Get(&init, pos);
    if (pos < 0) break;
    preset->mInitialized = init != 0;
    if (preset->mInitialized)
    {
      pos = UnserializeState(chunk, pos);
      if (pos > 0)
      {
        // Store the preset in the plug-in's current format.
        preset->mChunk.Clear();
        SerializeState(&preset->mChunk);
      }
    }
  }
  // Loading the presets left the parameters at the last one read; restoring the current index puts
  // back the state of the preset that is current.
  RestorePreset(mCurrentPresetIdx);
  return pos;
}

void IPlugBase::ModifyCurrentPreset(const char* name)
{
  // Overwrites the current slot with the live state; a null or empty name keeps the old name.
  if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets()) return;
  IPreset* preset = mPresets[mCurrentPresetIdx].get();
  preset->mChunk.Clear();
  SerializeState(&preset->mChunk);
  if (name && name[0]) preset->mName = name;
}

bool IPlugBase::DumpPresetSrcCode(const char* path, const char** paramNames)
{
  static std::atomic<bool> sDumped{false};
  // The static flag allows one dump per process and is set even when fopen fails. The text is a
  // MakePresetFromNamedParams call: a bool is written as true or false split at 0.5, an int or
  // enum is truncated, other types get two decimals.
  if (!path || !paramNames || sDumped.exchange(true)) return false;
  FILE* fp = std::fopen(path, "w");
  if (!fp) return false;
  const int n = NParams() - 1;
  std::fprintf(fp, "  MakePresetFromNamedParams(\"name\", %d", n);
  for (int i = 0; i < n; ++i)
  {
    const IParam* p = mParams[i].get();
    const char* pname = paramNames[i] ? paramNames[i] : "";
    double v = p->Value();
    switch (p->Type())
    {
      case IParam::kTypeBool:
        std::fprintf(fp, ",\n    %s, %s", pname, v >= 0.5 ? "true" : "false");
        break;
      case IParam::kTypeInt:
      case IParam::kTypeEnum:
        std::fprintf(fp, ",\n    %s, %d", pname, (int)v);
        break;
      default:
        std::fprintf(fp, ",\n    %s, %.2f", pname, v);
        break;
    }
  }
  std::fprintf(fp, ");\n");
  std::fclose(fp);
  return true;
}
