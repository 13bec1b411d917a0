/*
 * Empties the entry list when the contents object is destroyed.
 */
#include "graphics/gaf4_contents_info.h"

C4agContentsInfo::~C4agContentsInfo() {
    entries.clear();
}
