// The dialog in which the player writes a save's comment (resource 163 "コメント"): one edit
// control of at most 64 characters under a caption naming the slot. The input method is on while
// the dialog is open: switched on when it opens, off at "決定" and at "取り消し".
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

constexpr int kCommentDialog = 163;
constexpr int kCommentEdit = 1025;
constexpr int kCommentNote = 1026;
constexpr INT_PTR kCommentDecided = 1;
constexpr INT_PTR kCommentCancelled = 2;

// Shows the dialog for slot n with the play's caption; comment (SLOT_COMMENT_BYTES + 1 bytes)
// holds the starting text and, after "決定", the entered text cut at a character boundary.
// Returns 1 after "決定", 2 after "取り消し" (comment untouched), anything else on failure.
INT_PTR RunCommentDialog(HWND owner, DWORD n, const char* caption, char* comment);
// Registers the dialog's template (done by RunCommentDialog; for tests that drive it).
void RegisterCommentDialogTemplate();
