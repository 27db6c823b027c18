// The warnings of a result row: the estimate's and the data-file reader's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quer4/quer4.h"

namespace batch {

struct RowWarning {
  std::uint32_t flag;
  const char* name;    // as in the warnings column
  const char* advice;  // one sentence for a person
};

// The reader left rows out (an empty field or a non-finite value); beside the
// flags of quer4::Warning.
inline constexpr std::uint32_t rows_dropped = 1u << 24;

// Every warning, in the order of the warnings column: the estimate's, then
// the reader's.
inline constexpr std::size_t row_warning_count = std::size(quer4::all_warnings) + 1;
std::span<const RowWarning> row_warnings();

// The names of the set flags in that order, joined by separator.
std::string warning_names(std::uint32_t warnings, char separator);

}  // namespace batch
