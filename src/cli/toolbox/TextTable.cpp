/*
 * Prints rows in two passes, since the column widths must be known before the first line goes out.
 */
#include "toolbox/TextTable.h"

#include <algorithm>

namespace qvcli {

void PrintTable(std::FILE* out, const std::vector<TableRow>& rows, const std::string& indent) {
    std::vector<size_t> widths;
    for (const TableRow& row : rows) {
        // Rows may differ in length; a longer one adds columns starting at width 0.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const TableRow& row : rows) {
        std::string line = indent;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The last cell gets no padding, so lines end without blanks.
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace qvcli
