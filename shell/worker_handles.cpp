/*
 * Storage for the shared worker state; everything starts as not running.
 */
#include "shell/worker_handles.h"

std::atomic<bool> camera_worked{false};

GThread *CCD_comm_tag = nullptr, *CLS_screen_tag = nullptr, *USB_detect_tag = nullptr;
std::atomic<bool> CCD_comm_terminated{false}, CLS_screen_terminated{false}, USB_detect_terminated{false};
