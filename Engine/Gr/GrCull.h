// The camera's footprint on a ground grid (x, y; z up): for each wanted grid row the range of
// columns the current view's frustum covers, and the range of the whole footprint. Conservative:
// each row gets the frustum's extent over the row's whole height.
#pragma once

#include "Base/Os/OsTypes.h"

// gridStep {x, y}: cell size. horzLineRange {min, max}: rows, max exclusive. horzLineData: one
// {first column, last column} per wanted row (NULL only for an empty range). overallBounds:
// {first column, first row, last column, last row}. At least one output. A device must exist.
void GrCullGridFootprint(const float gridStep[2], const int horzLineRange[2], int (*horzLineData)[2],
                         int overallBounds[4]);
