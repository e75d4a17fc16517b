/*
 * Reads and writes the state chunk: a 32-bit length, then the JSON text. Writing takes each
 * parameter's host name and live value. Reading parses the text and stages matching values as
 * pending, snapped and clamped by VLStateValueFor, and leaves live values to the caller's switch.
 * The step checks are shared with VLPlug's plain reader.
 */
#include "VLStateCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "ByteChunk.h"
#include "IPlugBase.h"
#include "vl_statedoc.h"

namespace {

// The document text at `start`; empty when the length cannot be read or
// runs past the end of the chunk.
std::string_view StateText(const ByteChunk* chunk, int start) {
  int32_t n = 0;
  const int pos = chunk->Get(&n, start);
  // n must be positive and fit the bytes after the length: with size 100 and pos 4, n may be up to
  // 96.
  if (pos < 0 || n <= 0 || n > chunk->Size() - pos) return {};
  return {reinterpret_cast<const char*>(chunk->GetBytes()) + pos, static_cast<std::size_t>(n)};
}

}  // namespace

bool VLWholeSteps(const IParam& p) {
  return p.Type() == IParam::kTypeBool || p.Type() == IParam::kTypeInt || p.Type() == IParam::kTypeEnum;
}

bool VLOnStep(const IParam& p, double v) {
  // Only bool, int and enum parameters with a step above 0 are checked; a step that is 0, negative
  // or NaN passes.
  if (!VLWholeSteps(p) || !(p.mStep > 0.0)) return true;
  // With min 0 and step 0.5, v 1.5 gives k 3 (on a step) and v 1.25 gives k 2.5 (not on one).
  const double k = (v - p.mMin) / p.mStep;
  return k == std::floor(k);
}

double VLStateValueFor(const IParam& p, double v) {
  // Rounds to the nearest step: with min 0 and step 1, v 2.6 gives floor(3.1) = 3, and the result
  // is then clamped to the range.
  if (VLWholeSteps(p) && p.mStep > 0.0) v = p.mMin + std::floor((v - p.mMin) / p.mStep + 0.5) * p.mStep;
  return std::min(std::max(v, p.mMin), p.mMax);
}

bool SerializeParamsVL(IPlugBase* plug, ByteChunk* chunk, const char* presetName) {
  std::vector<VLStateValue> values;
  values.reserve(plug->NParams());
  for (int i = 0; i < plug->NParams(); ++i) {
    const IParam* p = plug->GetParam(i);
    values.push_back({p->GetNameForHost(), p->Value()});
  }
  const std::string text = vlWriteStateDoc(presetName ? presetName : "", values);
  const int32_t n = static_cast<int32_t>(text.size());
  chunk->Put(&n);
  chunk->PutBytes(text.data(), n);
  return true;
}

int UnserializeParamsVL(IPlugBase* plug, ByteChunk* chunk, int start, std::string* presetName) {
  const std::string_view text = StateText(chunk, start);
  int result = start;
  // Text that does not parse leaves result at start and stages nothing; a parsed document without
  // a version consumes the text but stages nothing.
  if (std::optional<VLStateDoc> doc = vlParseStateDoc(text)) {
    result = start + static_cast<int>(text.size());
    if (doc->hasVersion) {
      if (presetName) *presetName = vlStatePresetName(*doc);
      vlForEachStateParam(*doc, [plug](const std::string& name, const double* value) {
        if (!value) return;
        // The first parameter with a matching name takes the value; unknown names and null values
        // are skipped.
        for (int i = 0; i < plug->NParams(); ++i) {
          IParam* p = plug->GetParam(i);
          if (name == p->GetNameForHost()) {
            p->SetPending(VLStateValueFor(*p, *value));
            break;
          }
        }
      });
    }
  }
  // The notices are sent whether or not anything was staged.
  plug->OnParamReset();
  return result;
}

double UnserializeParamVL(ByteChunk* chunk, int start, const char* name) {
  double found = 0.0;
  if (std::optional<VLStateDoc> doc = vlParseStateDoc(StateText(chunk, start))) {
    vlForEachStateParam(*doc, [&](const std::string& n, const double* value) {
      // A later member with the same name overwrites an earlier one.
      if (value && n == name) found = *value;
    });
  }
  return found;
}
