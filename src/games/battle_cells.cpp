/*
 * Holds constant tables only: cells, which cut a picture out of the sheet and give its origin and
 * scale, and frame lists that play them. The first number of a frame is an index into the cell
 * table of the same effect, so cells and frames have to be changed together. Several effects use
 * one picture at growing scales instead of separate drawings.
 */
#include "games/battle_cells.h"

namespace {

// One picture unfolding in height: the vertical scale is (i + 1) / 16, from 0.0625 at i = 0 to 1
// at i = 15, and the cap keeps i = 16 at 1 as well. Meanwhile the value before the scales climbs
// from -16384 to 0.
constexpr SPRCELL_T CircleCell(int i) {
    const float sy = (i + 1) / 16.0f < 1.0f ? (i + 1) / 16.0f : 1.0f;
    return SPRCELL_T{1, 1, 450, 450, 225, 225, 0, -16384 + 1024 * i, 1.0f, sy};
}

// The origin 20, 20 is the middle of the 40 x 40 picture, so it grows evenly around its position.
constexpr SPRCELL_T Square40(int16_t x, int16_t y, float scale) {
    return SPRCELL_T{x, y, 40, 40, 20, 20, 0, 0, scale, scale};
}

}  // namespace

const SPRCELL_T kBattleCircleCells[kCircleFrames] = {
    CircleCell(0),  CircleCell(1),  CircleCell(2),  CircleCell(3),  CircleCell(4),  CircleCell(5),
    CircleCell(6),  CircleCell(7),  CircleCell(8),  CircleCell(9),  CircleCell(10), CircleCell(11),
    CircleCell(12), CircleCell(13), CircleCell(14), CircleCell(15), CircleCell(16)};
const SPRANM_T kBattleCircleOpen[kCircleFrames] = {
    {0, 1, 64},  {1, 1, 64},  {2, 1, 64},  {3, 1, 64},  {4, 1, 64},  {5, 1, 64},
    {6, 1, 64},  {7, 1, 64},  {8, 1, 64},  {9, 1, 64},  {10, 1, 64}, {11, 1, 64},
    {12, 1, 64}, {13, 1, 64}, {14, 1, 64}, {15, 1, 64}, {16, 1, 64}};
// The opening list in reverse; a change to one belongs in the other too.
const SPRANM_T kBattleCircleClose[kCircleFrames] = {
    {16, 1, 64}, {15, 1, 64}, {14, 1, 64}, {13, 1, 64}, {12, 1, 64}, {11, 1, 64},
    {10, 1, 64}, {9, 1, 64},  {8, 1, 64},  {7, 1, 64},  {6, 1, 64},  {5, 1, 64},
    {4, 1, 64},  {3, 1, 64},  {2, 1, 64},  {1, 1, 64},  {0, 1, 64}};

// Two rows of four pictures, 62 apart: 60 pixels plus a gap of 2.
const SPRCELL_T kBattleMarkerCells[kMarkerFrames] = {
    {753, 533, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f}, {815, 533, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f},
    {877, 533, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f}, {939, 533, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f},
    {753, 595, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f}, {815, 595, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f},
    {877, 595, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f}, {939, 595, 60, 60, 30, 30, 0, 0, 1.0f, 1.0f}};
const SPRANM_T kBattleMarkerAnim[kMarkerFrames] = {{0, 4, 36},  {1, 4, 48}, {2, 4, 60},
                                                   {3, 4, 72},  {4, 4, 84}, {5, 4, 96},
                                                   {6, 4, 116}, {7, 4, 128}};

const SPRCELL_T kBattleCursorCells[7] = {
    Square40(1, 453, 1.0f), Square40(1, 453, 1.1f), Square40(1, 453, 1.2f), Square40(1, 453, 1.3f),
    Square40(1, 453, 1.4f), Square40(1, 453, 1.5f), Square40(1, 453, 1.6f)};
// Runs up to cell 6 and back down to cell 1, so a repeat continues with cell 0 without showing it
// twice.
const SPRANM_T kBattleCursorAnim[kCursorFrames] = {
    {0, 2, 160}, {1, 2, 155}, {2, 2, 150}, {3, 1, 145}, {4, 1, 140}, {5, 1, 135},
    {6, 1, 130}, {5, 1, 135}, {4, 1, 140}, {3, 1, 145}, {2, 2, 150}, {1, 2, 155}};

const SPRCELL_T kBattleNodeCells[3] = {Square40(43, 453, 0.5f), Square40(43, 453, 0.6f),
                                       Square40(43, 453, 0.7f)};
const SPRANM_T kBattleNodeAnim[kNodeFrames] = {
    {0, 1, 128}, {1, 1, 128}, {2, 1, 128}, {1, 1, 128}, {0, 1, 128}};

// Cell i has the scale 0.8 + 0.1 * i, and the frame list uses each cell once.
const SPRCELL_T kBattleSparkCells[kSparkFrames] = {
    Square40(85, 453, 0.8f), Square40(85, 453, 0.9f), Square40(85, 453, 1.0f),
    Square40(85, 453, 1.1f), Square40(85, 453, 1.2f), Square40(85, 453, 1.3f),
    Square40(85, 453, 1.4f), Square40(85, 453, 1.5f), Square40(85, 453, 1.6f),
    Square40(85, 453, 1.7f), Square40(85, 453, 1.8f), Square40(85, 453, 1.9f),
    Square40(85, 453, 2.0f), Square40(85, 453, 2.1f), Square40(85, 453, 2.2f)};
const SPRANM_T kBattleSparkAnim[kSparkFrames] = {{0, 2, 255}, {1, 2, 224}, {2, 2, 208}, {3, 2, 192},
                                                 {4, 2, 176}, {5, 2, 160}, {6, 2, 144}, {7, 2, 128},
                                                 {8, 2, 104}, {9, 2, 96},  {10, 2, 80}, {11, 2, 64},
                                                 {12, 2, 48}, {13, 2, 32}, {14, 2, 16}};
