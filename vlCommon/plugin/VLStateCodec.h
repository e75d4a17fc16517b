#pragma once

// The plug-ins' state chunk: a 32-bit length and the JSON state document
// (vl_statedoc.h), shared by the three editions.

#include <string>

class ByteChunk;
class IParam;
class IPlugBase;

// Switches and lists (bool, int and enum parameters) take whole steps only.
bool VLWholeSteps(const IParam& p);
// True when v lies on one of the parameter's steps (always for the others).
bool VLOnStep(const IParam& p, double v);
// What a document's value becomes: the nearest step for whole-step
// parameters, then clamped to the range.
double VLStateValueFor(const IParam& p, double v);

// Appends the state chunk of the plug-in's live values; true.
bool SerializeParamsVL(IPlugBase* plug, ByteChunk* chunk, const char* presetName);

// Stages the values of the chunk at `start` as pending values and sends the
// parameter notices (OnParamReset) in every case. Returns start + n (n the
// text length) when the text parsed, else start. *presetName is set when the
// document has "version".
int UnserializeParamsVL(IPlugBase* plug, ByteChunk* chunk, int start, std::string* presetName);

// The value the document at `start` gives the parameter `name` (the last of
// the counted members of that name); 0 when none or not a document.
double UnserializeParamVL(ByteChunk* chunk, int start, const char* name);
