#pragma once

// Test hook of the item controllers.

// The threads an item sort prepares its keys on, whatever the number of items (0: the
// controller's own choice, by the number of items and cores).
void setItemSortThreadLimit(int threads);
