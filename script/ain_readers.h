// The section readers that fill an Ain from the plain image, shared between
// the section walk and the declaration readers.
#pragma once

#include "script/ain.h"

namespace script::ain::detail {

core::CoreResult<void> read_func_section(core::Buffer& reader, Ain& ain);
core::CoreResult<void> read_glob_section(core::Buffer& reader, Ain& ain);
core::CoreResult<void> read_strt_section(core::Buffer& reader, Ain& ain);
core::CoreResult<void> read_hll0_section(core::Buffer& reader, Ain& ain);
core::CoreResult<void> read_enum_section(core::Buffer& reader, Ain& ain);
// FNCT and DELG: the extra word, then the function-type records.
core::CoreResult<void> read_functype_section(core::Buffer& reader, Ain& ain, int32_t& extra, std::vector<AinFunctionType>& out);

core::CoreError format_error(std::string message);

}  // namespace script::ain::detail
