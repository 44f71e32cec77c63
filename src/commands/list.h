#pragma once
void list_archive(const char* archive_path);
