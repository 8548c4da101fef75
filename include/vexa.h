/*
 * vexa: driver library for the 13.56 MHz contactless card reader.
 *
 * Every function sends one command frame to the reader through the
 * transport library ("Tevra.dll" on Windows, "libtevra.so" on Linux),
 * checks the reply and copies its data into the caller's buffers. There is
 * no set-up or tear-down call and no state between calls; one attempt per
 * call, no retry.
 *
 * Results: 0 is success. A positive or negative value is either the
 * reader's status byte (sign-extended from 8 bits, so 0xFF gives -1) or one
 * of the VEXA_RESULT_* codes below; both share one number space.
 *
 * Each function's comment is its contract, in the same order:
 *   its parameters, each with its kind and size: byte (only the low 8 bits
 *     count), int, or a caller buffer that is read (in), written (out) or
 *     both (in/out), with the bytes the caller must provide; "<=N" is the
 *     most the function writes;
 *   Returns: the result, where it is more than the reader's status;
 *   Refuses: the arguments checked before anything is sent, and the code
 *     they give; nothing is sent and no buffer is touched then;
 *   Detail: the buffer byte that receives the reader's first reply data
 *     byte ("the detail byte", D[0]) on status 1, when nothing else is
 *     written then;
 *   Foreign reply: the result when the reply comes from another address or
 *     the exchange with the transport fails (no transport, a short write);
 *     no buffer is written then;
 *   Overwrites: the caller's input bytes that reply data may replace.
 * D[i] below is reply data byte i, the i-th byte after the status byte;
 * "whatever the status" means on every reply from the reader's address.
 * docs/functions.md has all of this in one table.
 *
 * Buffers belong to the caller and are never checked for size or null; a
 * function writes only the bytes its comment names.
 *
 * Thread safety: every function takes the library's one lock for its whole
 * exchange, so calls from several threads run one after another, never
 * interleaved. No function calls back into the application.
 *
 * Several programs: each exchange also holds a lock that all processes of
 * the machine share, so the exchanges of programs that use one reader never
 * overlap and none takes another's reply (docs/using.md, "Several programs,
 * one reader").
 */
#ifndef VEXA_H
#define VEXA_H

#define VEXA_VERSION_MAJOR 1
#define VEXA_VERSION_MINOR 0
#define VEXA_VERSION_PATCH 0
#define VEXA_VERSION_STRING "1.0.0"

/*
 * VEXA_CALL: the calling convention of every function. On Windows it is
 * __stdcall: the function removes its own arguments from the stack, and the
 * 32-bit vexa.dll exports each name undecorated at a fixed ordinal, with the
 * argument size this convention fixes (4 bytes per parameter), as
 * applications built against the reader's original DLL expect. 64-bit
 * Windows has a single calling convention and ignores the keyword. Elsewhere
 * it is empty: the platform's C calling convention.
 */
#if defined(_WIN32)
#define VEXA_CALL __stdcall
#else
#define VEXA_CALL
#endif

#if defined(VEXA_BUILDING_LIBRARY) && !defined(_WIN32)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API
#endif

/* Result codes of the library's own. */
#define VEXA_RESULT_OK 0
/* An argument is out of range; nothing was sent. */
#define VEXA_RESULT_BAD_ARGUMENT 10
/* ISO15693_Read with blockCount 0, ISO15693_Lock with block 0. */
#define VEXA_RESULT_ZERO_ARGUMENT 1
/* The reply came from another address (also a failed or impossible
   exchange with the transport), or it does not answer the request. */
#define VEXA_RESULT_NO_REPLY 5
/* ISO15693_Inventory and ISO15693_GetSysInfo: reply from another address. */
#define VEXA_RESULT_NO_REPLY_ISO15693 2
/* MF_Request: the reader reported a nonzero status. */
#define VEXA_RESULT_REQUEST_FAILED 4

/* MF_Request modes. */
#define VEXA_MF_REQUEST_WAKEUP 0 /* WUPA: idle and halted cards answer */
#define VEXA_MF_REQUEST_IDLE 1   /* REQA: idle cards answer */

/* ISO/IEC 15693 request flags that select the addressed form (UID sent). */
#define VEXA_ISO15693_FLAGS_ADDRESSED 0x22

#ifdef __cplusplus
extern "C" {
#endif

/*
 * GetRecData: does nothing; kept for applications that call it.
 * reserved  int: ignored.
 * Returns: 0, always.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: no exchange.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL GetRecData(int reserved);

/* ---- Reader management ----
   These eight copy their reply data whatever the status. */

/*
 * SetDeviceAddress: gives the reader a new bus address. The library keeps
 * addressing the reader as 0x00.
 * address  byte: the new address, sent unchanged.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL SetDeviceAddress(unsigned char address, unsigned char *replyByte);
/*
 * SetBandrate: sets the reader's serial-line speed code.
 * speedCode  byte: the reader's speed code, sent unchanged.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL SetBandrate(unsigned char speedCode, unsigned char *replyByte);
/*
 * SetSerNum: gives the reader a new serial number.
 * serialNumber  in, 8 bytes: the serial number, sent in buffer order.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL SetSerNum(const unsigned char *serialNumber /* 8 */,
                                 unsigned char *replyByte);
/*
 * GetSerNum: reads the reader's serial number.
 * serialNumber  out, 9 bytes: D[0..8], whatever the status and the reply's
 *   length.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL GetSerNum(unsigned char *serialNumber /* 9 */);
/*
 * ISO15693_WriteUserInfo: writes a block of user information into the
 * reader (a reader command, whatever its prefix). Nothing is copied back.
 * param  byte: sent unchanged ahead of the count.
 * count  int: the number of bytes; the frame carries its low 8 bits.
 * data  in, count bytes: the user information, sent in buffer order.
 * Refuses: count outside 0..248: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_WriteUserInfo(unsigned char param, int count,
                                              const unsigned char *data);
/*
 * GetVersionNum: reads the reader's version text.
 * version  out, <=126 bytes: every data byte of the reply (its LEN byte
 *   less one, none when LEN is 0, 1 or 0x80 and above), whatever the
 *   status; not terminated.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL GetVersionNum(unsigned char *version);
/*
 * ControlLED: drives the reader's LED.
 * param1  byte: first control byte, sent unchanged.
 * param2  byte: second control byte, sent unchanged.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ControlLED(unsigned char param1, unsigned char param2,
                                  unsigned char *replyByte);
/*
 * ControlBuzzer: drives the reader's buzzer.
 * param1  byte: first control byte, sent unchanged.
 * param2  byte: second control byte, sent unchanged.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ControlBuzzer(unsigned char param1, unsigned char param2,
                                     unsigned char *replyByte);

/* ---- ISO/IEC 14443 Type A ---- */

/*
 * MF_Request: asks the Type A cards in the field to answer.
 * mode  byte: VEXA_MF_REQUEST_WAKEUP (WUPA) or VEXA_MF_REQUEST_IDLE (REQA).
 * answer  out, 2 bytes: on status 0 the card's answer (ATQA), D[0..1].
 * Returns: 0 on status 0; VEXA_RESULT_REQUEST_FAILED on any other status,
 *   1 included, never the status itself.
 * Refuses: mode outside 0..1: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: answer[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL MF_Request(unsigned char mode, unsigned char *answer);
/*
 * MF_Anticoll: singles out one card and reads its serial number.
 * serial  out, 4 bytes: on status 0 the serial number, D[1..4].
 * info  out, 1 byte: on status 0 D[0], the byte ahead of the serial number.
 * Refuses: nothing.
 * Detail: serial[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL MF_Anticoll(unsigned char *serial, unsigned char *info);
/*
 * MF_Select: selects the card with this serial number.
 * serial  in/out, 4 bytes: the serial number, sent; on status 0 replaced
 *   by the reader's four reply bytes, D[0..3].
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: serial[0..3].
 */
VEXA_API int VEXA_CALL MF_Select(unsigned char *serial);
/*
 * MF_Halt: halts the selected card.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL MF_Halt(void);
/*
 * MF_Getsnr: request, anticollision and select in one step; reads the
 * card's serial number.
 * param1  byte: sent unchanged; its meaning is the reader's.
 * param2  byte: sent unchanged; its meaning is the reader's.
 * info  out, 1 byte: on status 0 D[0], the byte ahead of the serial number.
 * serial  out, 4 bytes: on status 0 the serial number, D[1..4].
 * Refuses: nothing.
 * Detail: info[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL MF_Getsnr(unsigned char param1, unsigned char param2,
                                 unsigned char *info, unsigned char *serial);

/* MIFARE Classic. Every reply carries the card's 4-byte serial number ahead
   of its data, and the functions put it over key[0..3]: write the key back
   before reusing the buffer. */

/*
 * MF_Read: reads 1 to 15 blocks of 16 bytes under a key.
 * keyMode  byte: the key-mode byte, sent unchanged.
 * firstBlock  byte: the first block's number.
 * blockCount  byte: the number of blocks.
 * key  in/out, 6 bytes: the key; on status 0 key[0..3] receive the card's
 *   serial number, D[0..3].
 * data  out, 16*blockCount bytes: on status 0 the blocks, D[4] on.
 * Refuses: blockCount outside 1..15: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: data[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: key[0..3].
 */
VEXA_API int VEXA_CALL MF_Read(unsigned char keyMode, unsigned char firstBlock,
                               unsigned char blockCount, unsigned char *key, unsigned char *data);
/*
 * MF_Write: writes 1 to 15 blocks of 16 bytes under a key.
 * keyMode  byte: the key-mode byte, sent unchanged.
 * firstBlock  byte: the first block's number.
 * blockCount  byte: the number of blocks.
 * key  in/out, 6 bytes: the key; key[0..3] receive D[0..3] (the card's
 *   serial number), whatever the status.
 * data  in/out, 16*blockCount bytes: the blocks to write; data[0] receives
 *   D[0], whatever the status.
 * Refuses: blockCount outside 1..15: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: key[0..3], data[0].
 */
VEXA_API int VEXA_CALL MF_Write(unsigned char keyMode, unsigned char firstBlock,
                                unsigned char blockCount, unsigned char *key, unsigned char *data);
/*
 * MF_InitValue: makes a block a value block holding this value.
 * keyMode  byte: the key-mode byte, sent unchanged.
 * block  byte: the value block's number.
 * key  in/out, 6 bytes: the key; key[0..3] receive D[0..3], whatever the
 *   status.
 * value  in, 4 bytes: the value, sent in buffer order.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: key[0..3].
 */
VEXA_API int VEXA_CALL MF_InitValue(unsigned char keyMode, unsigned char block, unsigned char *key,
                                    const unsigned char *value);
/*
 * MF_Dec: decrements a value block.
 * keyMode  byte: the key-mode byte, sent unchanged.
 * block  byte: the value block's number.
 * key  in/out, 6 bytes: the key; key[0..3] receive D[0..3], whatever the
 *   status.
 * value  in/out, 4 bytes: the amount, sent; replaced by D[4..7] whatever
 *   the status.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: key[0..3], value[0..3].
 */
VEXA_API int VEXA_CALL MF_Dec(unsigned char keyMode, unsigned char block, unsigned char *key,
                              unsigned char *value);
/*
 * MF_Inc: increments a value block.
 * keyMode  byte: the key-mode byte, sent unchanged.
 * block  byte: the value block's number.
 * key  in/out, 6 bytes: the key; key[0..3] receive D[0..3], whatever the
 *   status.
 * value  in/out, 4 bytes: the amount, sent; replaced by D[4..7] whatever
 *   the status.
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: key[0..3], value[0..3].
 */
VEXA_API int VEXA_CALL MF_Inc(unsigned char keyMode, unsigned char block, unsigned char *key,
                              unsigned char *value);
/*
 * MF_Restore: sends a parameter byte and count bytes under the restore
 * command, and takes the reply's data back in the same buffer.
 * param  byte: sent unchanged.
 * count  int: the number of bytes sent (none when 0 or less); the frame
 *   carries its low 8 bits.
 * data  in/out, max(count,126) bytes: count bytes sent; every data byte
 *   of the reply (0 to 126, by its LEN byte) comes back from data[0] on,
 *   whatever the status.
 * Refuses: count above 248: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: data[0..125].
 */
VEXA_API int VEXA_CALL MF_Restore(unsigned char param, int count, unsigned char *data);

/* Ultralight. */

/*
 * UL_Request: reads the 7-byte serial number of an Ultralight card.
 * mode  byte: sent unchanged; its meaning is the reader's.
 * serial  out, 7 bytes: on status 0 the serial number, D[0..6].
 * Refuses: nothing.
 * Detail: serial[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL UL_Request(unsigned char mode, unsigned char *serial);
/*
 * UL_HLRead: reads 16 bytes of card memory from a page on.
 * mode  byte: sent unchanged; its meaning is the reader's.
 * page  byte: the first page.
 * serial  out, 7 bytes: on status 0 the serial number, D[16..22].
 * data  out, 16 bytes: on status 0 the memory, D[0..15].
 * Refuses: page outside 0..15: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: data[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL UL_HLRead(unsigned char mode, unsigned char page, unsigned char *serial,
                                 unsigned char *data);
/*
 * UL_HLWrite: writes one 4-byte page.
 * mode  byte: sent unchanged; its meaning is the reader's.
 * page  byte: the page.
 * serial  out, 7 bytes: on status 0 the serial number, D[0..6].
 * data  in/out, 4 bytes: the page to write; on status 1 data[0] receives
 *   the detail byte.
 * Refuses: page outside 1..15: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: data[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: data[0].
 */
VEXA_API int VEXA_CALL UL_HLWrite(unsigned char mode, unsigned char page, unsigned char *serial,
                                  unsigned char *data);

/*
 * MF_TypeATransCOSCmd: passes a command to the Type A card's operating
 * system and hands back the reply from its LEN byte on.
 * command  in, commandLength bytes: sent unchanged (none when
 *   commandLength is 0 or less).
 * commandLength  int: the number of command bytes.
 * response  out, commandLength bytes: whatever the status, commandLength
 *   bytes of the reply from its LEN byte on: response[0] is the reply's
 *   LEN byte, response[1] its status, response[2] on its data.
 * Returns: the reply's LEN byte, sign-extended, never the status.
 * Refuses: commandLength above 250: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL MF_TypeATransCOSCmd(const unsigned char *command, int commandLength,
                                           unsigned char *response);

/* ---- ISO/IEC 14443 Type B ---- */

/*
 * TypeB_Request: the Type B request; hands back the card's answer.
 * answer  out, <=126 bytes: on status 0 every data byte of the reply (its
 *   LEN byte less one).
 * Refuses: nothing.
 * Detail: answer[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL TypeB_Request(unsigned char *answer);
/*
 * Type_B: the reader's second Type B command, without request fields.
 * answer  out, <=126 bytes: on status 0 every data byte of the reply (its
 *   LEN byte less one).
 * Refuses: nothing.
 * Detail: answer[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL Type_B(unsigned char *answer);
/*
 * TYPEB_SFZSNR: reads the 8-byte serial number of a Type B identity card.
 * param1  byte: sent unchanged; its meaning is the reader's.
 * param2  byte: sent unchanged; its meaning is the reader's.
 * info  out, 1 byte: on status 0 D[0], the byte ahead of the serial number.
 * serial  out, 8 bytes: on status 0 the serial number, D[1..8].
 * Refuses: nothing.
 * Detail: info[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL TYPEB_SFZSNR(unsigned char param1, unsigned char param2,
                                    unsigned char *info, unsigned char *serial);
/*
 * TypeB_TransCOS: passes a command to the Type B card's operating system.
 * command  in, commandLength bytes: sent after a count byte (none when
 *   commandLength is 0 or less).
 * commandLength  int: the number of command bytes.
 * response  out, <=127 bytes: whatever the status, as many bytes as the
 *   reply's LEN byte says, D[0] on: the data and the byte after them.
 * Refuses: commandLength above 249: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL TypeB_TransCOS(const unsigned char *command, int commandLength,
                                      unsigned char *response);

/* ---- ISO/IEC 15693 ----
   flags == VEXA_ISO15693_FLAGS_ADDRESSED sends uid (8 bytes); with any other
   flags uid is not read and may be null (except StayQuiet and Select, which
   always send it). The flags byte itself is always sent as given. */

/*
 * ISO15693_Inventory: asks for the cards in the field.
 * cardCount  out, 1 byte: D[0], whatever the status; on status 0 the
 *   number of card records.
 * cardRecords  out, <=240 bytes: on status 0 the card records, 10 bytes
 *   each (at most 24).
 * Returns: the status, or VEXA_RESULT_NO_REPLY on status 0 with a count of
 *   25 to 127, which no reply can hold (no record copied).
 * Refuses: nothing.
 * Detail: cardCount[0].
 * Foreign reply: VEXA_RESULT_NO_REPLY_ISO15693.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_Inventory(unsigned char *cardCount, unsigned char *cardRecords);
/*
 * ISO15693_StayQuiet: sends a card to the quiet state.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, always sent.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_StayQuiet(unsigned char flags, const unsigned char *uid,
                                          unsigned char *replyByte);
/*
 * ISO15693_Select: selects a card.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, always sent.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_Select(unsigned char flags, const unsigned char *uid,
                                       unsigned char *replyByte);
/*
 * ISO15693_ResetToReady: returns a card to the ready state.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_ResetToReady(unsigned char flags, const unsigned char *uid,
                                             unsigned char *replyByte);
/*
 * ISO15693_Read: reads card memory blocks.
 * flags  byte: the request flags, sent unchanged.
 * firstBlock  byte: the first block's number.
 * blockCount  byte: the number of blocks.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * blockData  out, <=126 bytes: on status 0 every data byte of the reply
 *   (its LEN byte less one).
 * Refuses: blockCount 0: VEXA_RESULT_ZERO_ARGUMENT.
 * Detail: blockData[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_Read(unsigned char flags, unsigned char firstBlock,
                                     unsigned char blockCount, const unsigned char *uid,
                                     unsigned char *blockData);
/*
 * ISO15693_Write: writes card memory blocks of 4 bytes.
 * flags  byte: the request flags, sent unchanged.
 * firstBlock  byte: the first block's number.
 * blockCount  byte: the number of blocks.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * blockData  in/out, 4*blockCount bytes: the blocks, all sent after the
 *   UID; on status 1 blockData[0] receives the detail byte.
 * Refuses: blockCount outside 1..59 when flags is 0x22:
 *   VEXA_RESULT_BAD_ARGUMENT; blockCount outside 1..61 when flags is not
 *   0x22: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: blockData[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: blockData[0].
 */
VEXA_API int VEXA_CALL ISO15693_Write(unsigned char flags, unsigned char firstBlock,
                                      unsigned char blockCount, const unsigned char *uid,
                                      unsigned char *blockData);
/*
 * ISO15693_Lock: locks a card memory block.
 * flags  byte: the request flags, sent unchanged.
 * block  byte: the block's number.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: block 0: VEXA_RESULT_ZERO_ARGUMENT.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_Lock(unsigned char flags, unsigned char block,
                                     const unsigned char *uid, unsigned char *replyByte);
/*
 * ISO15693_GetMulSecurity: reads the security status of a run of blocks.
 * flags  byte: the request flags, sent unchanged.
 * firstBlock  byte: the first block's number.
 * blockCount  byte: the number of blocks, sent unchanged (0 included).
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * securityStatus  out, <=126 bytes: whatever the status, every data byte
 *   of the reply, starting with the echoed block count.
 * Returns: the status, or VEXA_RESULT_NO_REPLY when the reply's first data
 *   byte does not echo blockCount (nothing copied).
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_GetMulSecurity(unsigned char flags, unsigned char firstBlock,
                                               unsigned char blockCount, const unsigned char *uid,
                                               unsigned char *securityStatus);
/*
 * ISO15693_WriteAFI: writes the card's application family identifier.
 * flags  byte: the request flags, sent unchanged.
 * afi  byte: the new AFI, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_WriteAFI(unsigned char flags, unsigned char afi,
                                         const unsigned char *uid, unsigned char *replyByte);
/*
 * ISO15693_LockAFI: locks the card's AFI.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_LockAFI(unsigned char flags, const unsigned char *uid,
                                        unsigned char *replyByte);
/*
 * ISO15693_WriteDSFID: writes the card's data storage format identifier.
 * flags  byte: the request flags, sent unchanged.
 * dsfid  byte: the new DSFID, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_WriteDSFID(unsigned char flags, unsigned char dsfid,
                                           const unsigned char *uid, unsigned char *replyByte);
/*
 * ISO15693_LockDSFID: locks the card's DSFID.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * replyByte  out, 1 byte: D[0], whatever the status.
 * Refuses: nothing.
 * Detail: replyByte[0].
 * Foreign reply: the foreign reply's status (1 after a failed exchange).
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_LockDSFID(unsigned char flags, const unsigned char *uid,
                                          unsigned char *replyByte);
/*
 * ISO15693_GetSysInfo: reads the card's system information.
 * flags  byte: the request flags, sent unchanged.
 * uid  in, 8 bytes: the card's UID, sent in the addressed form only.
 * sysInfo  out, 15 bytes: sysInfo[0] receives D[0] whatever the status;
 *   a reply of LEN 16 fills all 15 bytes, D[0..14], whatever the status.
 * Returns: the status, or VEXA_RESULT_NO_REPLY for a reply whose LEN is
 *   not 16 (only sysInfo[0] written).
 * Refuses: nothing.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY_ISO15693.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_GetSysInfo(unsigned char flags, const unsigned char *uid,
                                           unsigned char *sysInfo);
/*
 * ISO15693_TransCOSCmd: passes a command of the application's own to the
 * card and hands back the reply's data.
 * command  in, commandLength bytes: sent unchanged right after the command
 *   code (none when commandLength is 0 or less).
 * commandLength  int: the number of command bytes.
 * response  out, <=126 bytes: whatever the status, every data byte of the
 *   reply (its LEN byte less one).
 * Refuses: commandLength above 250: VEXA_RESULT_BAD_ARGUMENT.
 * Detail: none.
 * Foreign reply: VEXA_RESULT_NO_REPLY.
 * Overwrites: nothing.
 */
VEXA_API int VEXA_CALL ISO15693_TransCOSCmd(const unsigned char *command, int commandLength,
                                            unsigned char *response);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_H */
