// The cell map: per cell and link, the set of agents registered there.
#include <algorithm>
#include <cmath>

#include "Engine/Agent/AgentInt.h"

void AgentCellMap::SetDims(AgentCellRect dims) {
    m_dims = dims;
    size_t cells = (size_t)(dims.x1 - dims.x0) * (size_t)(dims.y1 - dims.y0);
    for (std::vector<CBitArray> &link : m_links) {
        link.clear();
        link.resize(cells);
    }
}

AgentCellRect AgentCellMap::RectOfCircle(float x, float y, float r) {
    // Every cell the closed disc's bounding square touches; a bound on a cell edge takes both sides.
    // Centres lie inside the map but a server's radius may reach far beyond: clamp before the
    // values become bytes.
    auto cell = [](float v) { return (i8)std::clamp(v, -128.0f, 127.0f); };
    return {cell(std::ceil((x - r) / CELL_SIZE) - 1), cell(std::ceil((y - r) / CELL_SIZE) - 1),
            cell(std::floor((x + r) / CELL_SIZE) + 1), cell(std::floor((y + r) / CELL_SIZE) + 1)};
}

AgentCellRect AgentCellMap::ClampRect(AgentCellRect rect) const {
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    rect.x0 = std::clamp(rect.x0, m_dims.x0, m_dims.x1);
    rect.x1 = std::clamp(rect.x1, m_dims.x0, m_dims.x1);
    rect.y0 = std::clamp(rect.y0, m_dims.y0, m_dims.y1);
    rect.y1 = std::clamp(rect.y1, m_dims.y0, m_dims.y1);
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    return rect;
}

CBitArray &AgentCellMap::Cell(unsigned link, int x, int y) {
    return m_links[link][(size_t)(y - m_dims.y0) * (size_t)(m_dims.x1 - m_dims.x0) + (size_t)(x - m_dims.x0)];
}
const CBitArray &AgentCellMap::Cell(unsigned link, int x, int y) const {
    return m_links[link][(size_t)(y - m_dims.y0) * (size_t)(m_dims.x1 - m_dims.x0) + (size_t)(x - m_dims.x0)];
}

void AgentCellMap::CheckRect(unsigned link, AgentCellRect rect) const {
    ASSERT(link < LINKS);
    ASSERT(rect.x1 >= rect.x0);
    ASSERT(rect.y1 >= rect.y0);
    ASSERT(rect.x0 >= m_dims.x0);
    ASSERT(rect.y0 >= m_dims.y0);
    ASSERT(rect.x1 <= m_dims.x1);
    ASSERT(rect.y1 <= m_dims.y1);
}

void AgentCellMap::RemoveRect(unsigned link, AgentId agent, AgentCellRect rect) {
    CheckRect(link, rect);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            Cell(link, x, y).ClearBit(agent);  // trims trailing zero words
}

void AgentCellMap::AddRect(unsigned link, AgentId agent, AgentCellRect rect) {
    CheckRect(link, rect);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            Cell(link, x, y).Set(agent);
}

int AgentCellMap::MoveRect(unsigned link, AgentId agent, AgentCellRect *stored, AgentCellRect rect) {
    rect = ClampRect(rect);
    if (rect == *stored)
        return 0;
    // The empty rectangle an agent starts with may lie outside the map.
    if (stored->x0 != stored->x1 && stored->y0 != stored->y1)
        RemoveRect(link, agent, *stored);
    AddRect(link, agent, rect);
    *stored = rect;
    return 1;
}

CBitArray *AgentCellMap::Query(CBitArray *result, unsigned link, AgentCellRect rect) const {
    rect = ClampRect(rect);
    result->Clear();
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            result->Or(Cell(link, x, y));
    return result;
}

void AgentCellMap::AssertInside(const AgentPoint &point) const {
    ASSERT(point.x >= m_dims.x0 * CELL_SIZE);
    ASSERT(point.x <= m_dims.x1 * CELL_SIZE);
    ASSERT(point.y >= m_dims.y0 * CELL_SIZE);
    ASSERT(point.y <= m_dims.y1 * CELL_SIZE);
}
