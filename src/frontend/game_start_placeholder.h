// What a new or continued game shows until the adventure part starts from the title: background
// 0 of the demo with a caption and a message window. A click or the decide key returns to the
// title.
#pragma once

#include "core/task_info.h"

// A game start step: the part task shows the scene until the player clicks.
TaskResult* GameStartPlaceholder(TaskResult* out, CTaskInfo* task);
// Drops the scene's picture (cancels its load when it is still queued); also once the device is
// gone.
void ReleasePlaceholderScene();
