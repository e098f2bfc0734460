// Resource and control identifiers of Sightline, shared by its resource script and its code.
#pragma once

#define IDD_SIGHTLINE 102

#define IDC_SOURCE 1000
#define IDC_START_STOP 1001
#define IDC_DRIVERS 1002
// The hosted display control carries the driver list's id; lookups by id find the list first.
#define IDC_VIEW 1002
