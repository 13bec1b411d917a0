/*
 * Deletes the owned objects first, because emptying the list afterwards loses their pointers.
 */
#include "data/data_cache.h"

void CDataCache::Clear() {
    for (List::Node* node = list_.First(); node != list_.GetHead(); node = node->GetNext()) {
        SData* data = node->ValuePtr();
        delete data->object;
        data->object = nullptr;
    }
    list_.Clear();
}
