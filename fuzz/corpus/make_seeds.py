#!/usr/bin/python3
"""Writes the seed corpora: real frames, texts and files of the recorder's
conversations and of the program's own files. Run it in this folder."""
import os
import subprocess
import sys
import zipfile


def crc(b):
    c = 0xFFFF
    for x in b:
        c ^= x
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return bytes([c & 0xFF, c >> 8])


def frame(hexbytes):
    b = bytes.fromhex(hexbytes)
    return b + crc(b)


def put(target, name, data):
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def exchange(request_hex, reply):
    """Input of fuzz_reply: length byte (top bit: add the CRC), request, reply."""
    req = bytes.fromhex(request_hex)
    return bytes([0x80 | len(req)]) + req + reply


# Requests and replies as the recorder speaks them.
clock_reply = frame('02 03 08 00 25 00 12 00 31 00 07 19 20')
put('fuzz_reply', 'clock', exchange('02 03 00 1C 00 04', clock_reply))
put('fuzz_reply', 'clock-echoed', exchange('02 03 00 1C 00 04', frame('02 03 00 1C 00 04') + clock_reply))
put('fuzz_reply', 'exception', exchange('01 03 00 1C 00 04', frame('01 83 02')))
put('fuzz_reply', 'interval', exchange('01 03 00 2D 00 01', frame('01 03 02 00 3C')))
put('fuzz_reply', 'params', exchange('01 03 00 31 00 07', frame('01 03 0E 27 10 00 00 01 60 09 30 00 64 04 AA 00 0D')))
put('fuzz_reply', 'write-register', exchange('01 06 00 2D 00 3C', frame('01 06 00 2D 00 3C')))
put('fuzz_reply', 'write-coil', exchange('01 05 00 08 FF 00', frame('01 05 00 08 FF 00')))
put('fuzz_reply', 'realtime', exchange('01 03 00 00 00 02', frame('01 03 04 09 29 FF FF')))
put('fuzz_reply', 'record-memory',
    exchange('01 04 00 00 00 05', frame('01 04 0A 5B 5D 19 03 07 14 05 00 09 29')))

for name, b in [('clock-read', frame('02 03 00 1C 00 04')), ('clock-reply', clock_reply),
                ('record-memory', frame('01 04 14 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 05 01 00 01'))]:
    put('fuzz_hextext', name, b)
put('fuzz_hextext', 'data-text', ' 5B 5D 19 03 07 14 05 00 09 29')
put('fuzz_hextext', 'hex-byte', '1C')

five = ('5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 05 01 00 01 5B 5D 19 03 07 14 05 02 00 02'
        ' 5B 5D 19 03 07 14 05 03 00 03 5B 5D 19 03 07 14 05 04 00 04')
put('fuzz_records', 'five-records', b'\x00' + five.encode())
put('fuzz_records', 'block-tail', b'\x00 5B 5D 19 03 07 14 05 02 FF 38 FF FF FF FF')
put('fuzz_records', 'two-channels', b'\x01 5B 5D 19 03 07 14 05 00 09 29 0D 0A')

put('fuzz_recordinfo', 'count', frame('01 03 02 01 F4'))
put('fuzz_recordinfo', 'pointer', frame('01 03 04 13 88 00 00'))
put('fuzz_recordinfo', 'exception', frame('01 83 02'))
put('fuzz_recordinfo', 'page.txt', '" 5B 5D 25 03 11 09 15 30 01 F4"\r\n""\r\n" 5B 5D 25 03 11 09 16 30 09 C4"\r\n')
put('fuzz_recordinfo', 'data.txt', '"25年03月11日09时15分30秒：05.00  \r\n"\r\n')

put('fuzz_settings', 'comm.set', '4,9600\r\n')
put('fuzz_settings', 'comm.set-lines', '3\r\n19200\r\n')
put('fuzz_settings', 'ModSet.set', '3,2,1\r\n')
put('fuzz_settings', 'link.set', '1,1000,2\r\n')
put('fuzz_settings', 'ports.set', '4,/dev/ttyUSB0\r\n5,/dev/ttyUSB1\r\n')
put('fuzz_settings', 'ports.set-cr', '4,/dev/ttyUSB0\r5,/dev/pts/3\r')
put('fuzz_settings', 'fleet.set', '# name,port,station,baud\r\nnorth,COM4,1,9600\r\nsouth,/dev/ttyUSB1,3,38400\r\nwest,/dev/ttyUSB1,4,38400\r\n')

# Workbooks: the reader's fixtures that are small, and an export as
# openpyxl writes one. export.xlsx beside them was written with libxlsxwriter,
# the library the export itself uses, and is kept as it is.
fixtures = os.path.join('..', '..', 'tests', 'processing', 'fixtures')
for name in ['escapes.xlsx', 'rowoverflow.xlsx']:
    with open(os.path.join(fixtures, name), 'rb') as f:
        put('fuzz_workbook', name, f.read())
try:
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '3-7-14-5'
    ws['A1'] = 'KM4702记录数据表'
    ws['A2'] = '日期'
    ws['B2'] = '1#土壤温度'
    ws['A3'] = '2019年03月07日14时05分00秒 '
    ws['B3'] = '23.45'
    ws['C3'] = 7
    ws['D3'] = '=C3*2'
    ws['E3'] = True
    wb.save(os.path.join('fuzz_workbook', 'export-openpyxl.xlsx'))
except ImportError:
    sys.stderr.write('openpyxl missing: no openpyxl seed\n')
