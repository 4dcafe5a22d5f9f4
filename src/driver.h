#ifndef STRMINE_DRIVER_H
#define STRMINE_DRIVER_H

// Rejects an init file whose databases would be damaged by the run: a file
// named twice, or one that a scratch file of the run would overwrite.
void check_inifile_names(const char* filename);
// Runs the whole pipeline on the init file.
void parse_inifile(const char* filename);
#endif
