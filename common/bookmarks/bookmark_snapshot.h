#pragma once
// Bookmark snapshot format: the binary image of one bookmark tree, kept in ".sbt" files.
//
// No header, magic, version or checksum: the record of the root item followed, depth first, by
// the records of its descendants (each record directly followed by its children's records).
// Record of one item, integers little-endian:
//
//   Trash        1 byte   only in snapshots of the Opera store: 1 for Opera's trash folder
//   Kind         1 byte   TBookmarkKind
//   Title length 4 bytes  signed: UTF-16 code units n
//   Title        2n bytes UTF-16LE, no terminator (absent when n is 0)
//   URL length   4 bytes  signed: m
//   URL          2m bytes UTF-16LE (absent when m is 0)
//   ID           16 bytes GUID in Windows memory order
//   Folder type  1 byte   TFolderType
//   Child count  4 bytes  signed: number of child records that follow
//
// A record is 30 + 2n + 2m bytes (31 + 2n + 2m in an Opera snapshot). Status, normalized title,
// the saved title of the Internet Explorer store, the Firefox row number, source and hit count are
// not stored. A snapshot is read by a tree of the store class that wrote it.
//
// Reading is defensive: every length and child count is checked against the bytes that remain
// (a child needs at least one minimal record), and nesting deeper than MaxSnapshotDepth is
// refused, so a corrupt file can neither allocate huge buffers nor exhaust the stack.
#include "common/bookmarks/bookmark_tree.h"

// Size of a record without title and URL text.
constexpr qsizetype BookmarkRecordFixedSize = 30;
