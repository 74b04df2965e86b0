// The controllers' hot paths: the selection proxy reading one key over 1,000 and 10,000 selected
// items (all equal, so every item is read; and differing at the second, so the read stops there),
// and an array controller arranging 100,000 items by a string key, beside a bare std::stable_sort
// of the same keys (the floor: what sorting alone costs without key-value coding and values).

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ObjectController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using platform::Value;
using platform::ValueArray;

namespace {

const QString kTitle = QStringLiteral("title");

ValueArray makeItems(int count, bool allEqual)
{
    ValueArray items;
    items.reserve(size_t(count));
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<platform::DynamicObject>();
        const QString title = allEqual ? QStringLiteral("The Same Title")
                                       : QStringLiteral("Title %1").arg(rng() % 1000000, 7, 10, QChar(u'0'));
        item->setValueForKey(Value(title), kTitle);
        items.push_back(Value(item));
    }
    return items;
}

void selectionRead(benchmark::State &state, bool allEqual)
{
    auto controller = std::make_shared<platform::ArrayController>();
    controller->setContent(Value(makeItems(int(state.range(0)), allEqual)));
    controller->setSelectionIndexes(platform::IndexSet::fromRange(0, size_t(state.range(0))));
    auto selection = controller->selection();
    for (auto _ : state) {
        Value v = selection->valueForKey(kTitle);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * (allEqual ? state.range(0) : 2));
}

void BM_SelectionReadAllEqual(benchmark::State &state)
{
    selectionRead(state, true);
}
BENCHMARK(BM_SelectionReadAllEqual)->Arg(1000)->Arg(10000);

void BM_SelectionReadDifferingAtSecond(benchmark::State &state)
{
    selectionRead(state, false);
}
BENCHMARK(BM_SelectionReadDifferingAtSecond)->Arg(1000)->Arg(10000);

void BM_ArrayControllerRearrange(benchmark::State &state)
{
    auto controller = std::make_shared<platform::ArrayController>();
    controller->setContent(Value(makeItems(int(state.range(0)), false)));
    controller->setSortDescriptors({platform::SortDescriptor(kTitle)});
    controller->setSelectionIndex(0);
    for (auto _ : state) {
        controller->rearrangeObjects();
        benchmark::DoNotOptimize(controller->arrangedObjects().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayControllerRearrange)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BareStableSortOfTheSameKeys(benchmark::State &state)
{
    const ValueArray items = makeItems(int(state.range(0)), false);
    std::vector<QString> keys;
    keys.reserve(items.size());
    for (const Value &v : items)
        keys.push_back(v.object()->valueForKey(kTitle).string());
    for (auto _ : state) {
        std::vector<QString> copy = keys;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareStableSortOfTheSameKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
