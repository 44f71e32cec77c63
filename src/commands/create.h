#pragma once
void create_archive(const char* archive_path);
