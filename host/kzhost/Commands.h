#pragma once
// The host's commands as library calls.

#include <iosfwd>
#include <string>
#include <vector>

#include "kzhost/Cli.h"
#include "kzhost/Unit.h"

namespace kzhost {

// Finds a parameter by its name: exact first, then ignoring letter case.
const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name);

// Parses a setting's value for a parameter: a number in the parameter's
// units or one of its display texts. False with a message for text that is
// neither, a non-finite number or a value outside the parameter's range.
bool ResolveValue(const Unit& unit, const ParamInfo& param, const std::string& text, float& value,
                  std::string& error);

// Applies NAME=VALUE settings in order; on failure `exitCode` tells which.
bool ApplySettings(Unit& unit, const std::vector<ParamSetting>& settings, std::string& error, int& exitCode);

int InfoCommand(const std::string& bundle, std::ostream& out, std::ostream& err);
int RenderCommand(const RenderOptions& opt, std::ostream& out, std::ostream& err, bool interactive);

std::string FourCC(UInt32 code);

}  // namespace kzhost
