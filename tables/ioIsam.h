#pragma once
// Table handles over the storage engine. isamCall holds what local and remote tables share: the
// engine handle, the table path split into its parts, the outcome of the last call with a
// message built for the user, and the key description that the program fills with one of its
// layouts (KeyDesc::SetKey). ioIsam works on tables on the local disk.
//
// Paths are in the program's Windows form ("C:\COURSE\PIC\GB\USERS"); they become Linux paths
// only when handed to the engine. Results are those of the engine's calls: 0 (or a handle) on
// success, -1 on failure with the engine's error number in iserror.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "tables/KeyDesc.h"

class isamCall {
public:
    isamCall() = default;
    ~isamCall();
    isamCall(const isamCall&) = delete;
    isamCall& operator=(const isamCall&) = delete;

    // status := iserror; message := the formatted text (at most 1024 characters), " : " and the
    // error text of iserror, or that error text alone when format is empty or null. The message
    // is kept until the next call and returned.
    const char* ErrorMessage(const char* format, ...);
    // The C library's text for a system error number (0 .. 99), the engine's text for 100 .. 134
    // and for a system error the engine reports above those; "" for any other number.
    static const char* ErrorText(int n);

    int handle = -1;           // engine handle; -1 = closed
    char drive[3] = {};        // "C:" or empty
    char name[256] = {};       // file name of the table path, without extension
    char directory[256] = {};  // folder without drive and trailing '\': the user files' folder
    char path[256] = {};       // drive + directory + name
    uint8_t missing = 0;       // the data file did not exist at the last open
    int mode = 0;              // open mode of the last open
    int status = 0;            // error number of the last ErrorMessage; 0 at the start of a call
    char* message = nullptr;   // text of the last ErrorMessage; owned
    KeyDesc key{kfDupCompression | kfLeadingCompression | kfTrailingCompression};
};

// A record type the table calls may take by reference: its bytes are the record image.
template <class Record>
concept RecordImage = std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>;

class ioIsam : public isamCall {
public:
    ioIsam() = default;
    ~ioIsam();  // CheckHandle, Close

    // OpenOrBuild with record length 0.
    int Open(const char* path, int mode);
    // Opens the table at path (any extension is ignored), or builds it with the key description
    // when recordLength is not 0. Stores the path's parts; the handle or -1.
    int OpenOrBuild(const char* path, int recordLength, int mode);
    // Erases the table at path, then builds it anew with the key description.
    int Build(const char* path, int recordLength, int mode);
    // Closes, then erases the table at path (the stored path when path is empty).
    int Erase(const char* path);
    // Closes, then opens the table at path.
    int OpenTable(const char* path, int mode);
    // Closes the handle when open (a failed close keeps it); 0 when nothing was open.
    int Close();
    int CheckHandle();

    // The record calls take the caller's record image and its length: the engine works on a
    // buffer big enough for any record, of which the caller's bytes go in and come back, so a
    // table whose records are longer than the caller's image never writes past it.
    int Read(void* record, size_t length, int readMode);
    // Rewrites the record with the same primary key (index 0).
    int Rewrite(const void* record, size_t length);
    // Positions on the key held in record (keyLength 0: the whole key) with the key
    // description; -1 when it has no part.
    int Start(int keyLength, const void* record, size_t length, int readMode);

    template <RecordImage Record>
    int Read(Record& record, int readMode) { return Read(&record, sizeof record, readMode); }
    template <RecordImage Record>
    int Rewrite(const Record& record) { return Rewrite(&record, sizeof record); }
    template <RecordImage Record>
    int Start(int keyLength, const Record& record, int readMode) {
        return Start(keyLength, &record, sizeof record, readMode);
    }
};

// "%s\%s\%s\<table>" of the course folder, the picture name without its extension and the
// language code: the path of the GROUP or USERS table.
std::string TablePath(const char* courseDir, const char* pictureBase, const char* language,
                      const char* table);

// The GROUP and USERS tables; the program creates both objects closed at start-up and deletes
// them when the main window goes.
extern ioIsam* GroupTable;
extern ioIsam* UserTable;
