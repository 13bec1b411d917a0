#include "adventure/command_table.h"

#include "data/script_commands.h"
#include "objects/object_commands.h"

namespace {

struct CommandTable {
    ScriptCommandHandler handlers[SCRIPT_COMMAND_COUNT] = {};
    CommandTable() {
        FillStandardCommandSlots(handlers, SCRIPT_COMMAND_COUNT);
        AdvObject::FillObjectCommandSlots(handlers, SCRIPT_COMMAND_COUNT);
    }
};

const CommandTable& Table() {
    static const CommandTable table;
    return table;
}

}  // namespace

const ScriptCommandHandler* GetCommandTable() {
    return Table().handlers;
}

DWORD GetCommandCount() {
    return SCRIPT_COMMAND_COUNT;
}
