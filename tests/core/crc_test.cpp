// CRC-16 and the CRC-guarded records every binary file of the program is made of.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app_temp_dir.h"
#include "app_test_support.h"
#include "core/crc.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

// 0x31C3 is the published check value of the CRC-16 with polynomial 0x1021 and start value 0 over
// the digits 1 to 9. Null data of length 0 gives that start value. Running the CRC's own two bytes
// through, high byte first, brings it to 0, which is what the record check relies on.
TEST(Crc16, CheckValueAndTrailEndAtZero) {
    const BYTE digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CalcCRC16(digits, 9, nullptr), 0x31C3);

    WORD crc = CalcCRC16(nullptr, 0, nullptr);
    EXPECT_EQ(crc, 0);
    CalcCRC16(digits, 4, &crc);  // continued in two runs
    CalcCRC16(digits + 4, 5, &crc);
    EXPECT_EQ(crc, 0x31C3);
    const BYTE trail[] = {0x31, 0xC3};
    EXPECT_EQ(CalcCRC16(trail, 2, &crc), 0);

    EXPECT_EQ(ByteSwap16(trail), 0x31C3);
}

// Runs the record reader over data + stored trail the way every reader does.
HRESULT CheckRecord(const std::string& record) {
    // Starts at zero and covers the trail as well as the data, so no stored value has to be picked
    // out and compared.
    WORD crc = 0;
    CalcCRC16(reinterpret_cast<const BYTE*>(record.data()), static_cast<DWORD>(record.size()),
              &crc);
    return CheckRecordCRC(crc);
}

TEST(Crc16, AnIntactRecordIsAcceptedAndAnyFlippedBitRefused) {
    std::string record = "DATA\x01\x02\x03 some fields";
    const WORD crc = CalcCRC16(reinterpret_cast<const BYTE*>(record.data()),
                               static_cast<DWORD>(record.size()), nullptr);
    // High byte first; in the other order an intact record would not end at 0.
    record += static_cast<char>(crc >> 8);
    record += static_cast<char>(crc & 0xFF);
    EXPECT_EQ(CheckRecord(record), S_OK);
    EXPECT_EQ(CheckRecord(std::string("\0\0", 2)), S_OK);  // a record of no fields

    // Covers the two trail bytes as well as the data: damage to the stored CRC must be refused
    // just like damage to a field.
    for (std::size_t byte = 0; byte < record.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = record;
            damaged[byte] = static_cast<char>(damaged[byte] ^ (1 << bit));
            ASSERT_EQ(CheckRecord(damaged), E_BAD_RECORD) << "byte " << byte << " bit " << bit;
        }
    }
}

// Each test gets its own folder and report recorder. Files are opened through the program's path
// form, while the tests read and write the raw bytes through the Linux path.
class CrcFile : public ::testing::Test {
protected:
    HANDLE Open(DWORD disposition) {
        return CreateFileA(dir.Program("rec.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    AppTempDir dir;
    ReportRecorder log;
};

TEST_F(CrcFile, AttachedRecordRoundTripsAndADamagedOneFailsItsCheck) {
    HANDLE h = Open(CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        // The CRC gathers over both writes, so the record is one run of 8 bytes however it was
        // split, and WriteCRC closes it with the 2-byte trail: 10 bytes in the file.
        CAttachFileCRC record(h);
        const BYTE tag[] = {'S', 'Y', 'S', 'M'};
        const BYTE value[] = {0x78, 0x56, 0x34, 0x12};
        record.Write(tag, 4);
        record.Write(value, 4);
        EXPECT_TRUE(record.WriteCRC());
    }
    CloseHandle(h);
    std::string bytes = AppTempDir::Read(dir.Path("rec.bin"));
    ASSERT_EQ(bytes.size(), 10u);
    const WORD crc = CalcCRC16(reinterpret_cast<const BYTE*>(bytes.data()), 8, nullptr);
    EXPECT_EQ(static_cast<BYTE>(bytes[8]), crc >> 8);  // high byte first
    EXPECT_EQ(static_cast<BYTE>(bytes[9]), crc & 0xFF);

    for (bool damage : {false, true}) {
        std::string file = bytes;
        // Flips one bit in the last data byte, 0x12 to 0x02, and leaves the trail as it was.
        if (damage) file[7] = static_cast<char>(file[7] ^ 0x10);
        AppTempDir::Write(dir.Path("rec.bin"), file);
        h = Open(OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CAttachFileCRC reader(h);
        BYTE buffer[8];
        reader.Read(buffer, 8);
        // Reads the trail and folds it into the running CRC: true when that ends at 0, as the
        // check on GetCRC below shows for the intact file.
        EXPECT_EQ(reader.ReadCRC(), !damage);
        if (!damage) {
            EXPECT_EQ(reader.GetCRC(), 0);
        }
        CloseHandle(h);
    }
}

TEST_F(CrcFile, ReadingPastTheEndReportsAndLeavesTheCrc) {
    AppTempDir::Write(dir.Path("rec.bin"), "abc");
    HANDLE h = Open(OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE buffer[8];
    WORD crc = 0x1234;
    // Cleared so that the error code checked below must come from this read. The file holds 3
    // bytes and 8 are asked for; such a short read counts as a failure, and the caller's CRC keeps
    // its old value.
    SetLastError(0);
    EXPECT_FALSE(ReadFileCRC(h, buffer, 8, &crc));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    EXPECT_EQ(crc, 0x1234);
    EXPECT_TRUE(log.Contains("error"));

    // The attached reader throws the HRESULT of the last error.
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // The failed read may have moved the file position, so the file was rewound first to give this
    // reader the same 3 bytes.
    CAttachFileCRC reader(h);
    try {
        reader.Read(buffer, 8);
        ADD_FAILURE() << "no throw";
    } catch (long hr) {
        // The handler's type must match what is thrown, because a catch clause does not convert
        // between integer types. ERROR_HANDLE_EOF is 38, so the value is 0x80070026.
        EXPECT_EQ(hr, static_cast<long>(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)));
    }
    CloseHandle(h);
}

}  // namespace
