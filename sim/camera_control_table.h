// The simulated camera's controls: what each accepts and reports. One table
// serves the set-control and query requests and the fault knobs' names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SimControlInfo {
    uint32_t id;
    const char *code_name; // as the constant is spelt in code, for the knobs
    const char *name;      // as the query reports it
    uint32_t type;         // V4L2_CTRL_TYPE_*
    int32_t minimum, maximum, step, default_value;
};

// The whole table, in a fixed order: index i of it is a control's slot.
const SimControlInfo *sim_controls();
size_t sim_control_count();

// -1 when the camera has no such control.
int sim_control_index(uint32_t id);
int sim_control_index_by_code_name(const std::string &code_name);

// 0 when value is acceptable, else ERANGE. Buttons take any value.
int sim_control_check(const SimControlInfo &info, int32_t value);
