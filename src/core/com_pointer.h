// Release of a held COM pointer.
#pragma once

// Calls Release on the held object when there is one and sets the holder to null.
template <class T>
void ReleaseComPointer(T** holder) {
    if (holder == nullptr || *holder == nullptr) return;
    T* object = *holder;
    *holder = nullptr;
    object->Release();
}
