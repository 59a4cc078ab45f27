// The section readers that fill an Ain from the plain image, shared between
// the section walk and the declaration readers.
#pragma once

#include "script/ain.h"

namespace core::ain::detail {

CoreResult<void> read_func_section(Buffer& reader, Ain& ain);
CoreResult<void> read_glob_section(Buffer& reader, Ain& ain);
CoreResult<void> read_strt_section(Buffer& reader, Ain& ain);
CoreResult<void> read_hll0_section(Buffer& reader, Ain& ain);
CoreResult<void> read_enum_section(Buffer& reader, Ain& ain);
// FNCT and DELG: the extra word, then the function-type records.
CoreResult<void> read_functype_section(Buffer& reader, Ain& ain, int32_t& extra, std::vector<AinFunctionType>& out);

CoreError format_error(std::string message);

}  // namespace core::ain::detail
