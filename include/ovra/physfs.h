/*
 * ovra for PhysFS: an archiver that mounts an ovra archive, such as the running program's own
 * executable, as a read-only directory tree.
 *
 *     PHYSFS_init(argv[0]);
 *     ovra_physfs_register();
 *     ovra_physfs_mount_self("/", 1);       (or PHYSFS_mount of any file that carries a library)
 *     PHYSFS_mount("mods", "/", 0);         (a directory before it, whose files then win)
 *     PHYSFS_File *file = PHYSFS_openRead("LEVELS/LEVEL1.LVL");
 *
 * The stored DOS names become PhysFS paths: '\' (and '/') separate directories, which the names
 * imply; a drive prefix is dropped; code page 437 becomes UTF-8 (NI\xA5O.DAT is "NIÑO.DAT").
 * Lookups compare names as DOS does, in the upper case of code page 437 ("müsik/café.txt" finds
 * MÜSIK\CAFE.TXT), as ovra_find does, and two entries of one name give
 * the first; a name that is a file and also lies above other names is a file (those stay
 * readable by their paths). A name with a ".." component or another ':' is left out of the tree. PHYSFS_stat
 * gives an entry's size and its DOS time stamp (local time) as the modification time.
 *
 * A file that carries no ovra trailer is left to the other archivers; a damaged archive fails to
 * mount with PHYSFS_ERR_CORRUPT.
 *
 * Link with `pkg-config --cflags --libs ovra-physfs physfs`, or in CMake with ovra::physfs or
 * ovra::physfs_static (find_package(ovra COMPONENTS physfs)), which bring PhysFS along.
 */
#ifndef OVRA_PHYSFS_H
#define OVRA_PHYSFS_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Registers the archiver (extension "EXE"; files of any name are tried as well) after
 * PHYSFS_init, once per initialisation. Returns PHYSFS_registerArchiver's result: nonzero on
 * success, zero with PhysFS's error code set (PHYSFS_ERR_DUPLICATE if an "EXE" archiver is
 * registered already).
 */
int ovra_physfs_register(void);

/*
 * Mounts the running program's own file, as PHYSFS_mount(path, mount_point, append) would, where
 * path is /proc/self/exe on Linux and the file GetModuleFileNameW names on Windows (the file
 * ovra_open_self opens). Call it after ovra_physfs_register. Returns PHYSFS_mount's result:
 * nonzero on success, zero with PhysFS's error code set (PHYSFS_ERR_UNSUPPORTED when the program
 * carries no library). ovra_physfs_self_error then tells why in words.
 */
int ovra_physfs_mount_self(const char *mount_point, int append);

/*
 * Why the last ovra_physfs_mount_self of the calling thread failed: where the program carries no
 * library, that no files are attached to it (a program stripped after the attach, or the program
 * as linked, before the attach); else PhysFS's text of the error code it set. NULL after a
 * success, or before any call.
 */
const char *ovra_physfs_self_error(void);

#ifdef __cplusplus
}
#endif

#endif
