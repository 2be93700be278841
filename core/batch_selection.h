// The batches a chart's series is loaded under, as a value held by whoever loads the chart.
#pragma once

#include <string>
#include <vector>

// One wafer condition: WAFER below (-1), equal to (0) or above (1) the number. For endpoint charts the
// number is a batch size.
struct WaferCondition {
    int number = 0;
    int logic = 0;
    bool operator==(const WaferCondition&) const = default;
};

// An empty list does not restrict the batch. Texts are at most 32 characters (systems 16).
struct BatchSelection {
    std::vector<WaferCondition> wafers;
    std::vector<std::string> lots, recipes, systems;

    // The number of entries over the four lists: 0 for a selection that takes every batch.
    int restrictions() const
    {
        return static_cast<int>(wafers.size() + lots.size() + recipes.size() + systems.size());
    }
    void clear() { *this = BatchSelection{}; }
    bool operator==(const BatchSelection&) const = default;
};

// The two batches a comparison holds.
struct ComparedBatches {
    BatchSelection por, test;
};
