#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose seeds are generated here, into
fuzz/corpus/<target>/. Each seed is a valid example (or a near miss) built from the wire
and file layouts as the transceiver, the simulator and the tools define them; nothing is
captured from a device. Run again after changing a layout: the output is deterministic."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

USAGE = """usage: fuzz/make_seeds.py
  Writes the generated seeds of the fuzz targets into fuzz/corpus/<target>/, over the ones
  there: valid examples and near misses built from the wire and file layouts. The output is
  the same every run; run it again after changing a layout.
  --help  this text
"""


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def header(signature, code, length=0, argument=0, status=0, word14=0):
    """The 18-byte command header, little-endian."""
    return struct.pack('<HHHIII', signature, code, length, argument, status, word14)


def pattern(n, seed=1):
    return bytes((i * 37 + seed * 11 + (i >> 8)) & 0xFF for i in range(n))


def fpga_seeds():
    # Input: u16 image length, the image, then reply datagrams each after its length byte.
    def reply(n, status=0, code=3):
        r = header(0xFF00, code, 0, n, status)
        return bytes([len(r)]) + r

    def case(image, replies):
        return struct.pack('<H', len(image)) + image + b''.join(replies)

    write('fuzz_fpga_image', 'three_blocks_accepted', case(pattern(2500), [reply(0), reply(1), reply(2)]))
    write('fuzz_fpga_image', 'exact_block_refused', case(pattern(1056, 2), [reply(0, status=1)]))
    write('fuzz_fpga_image', 'second_unanswered', case(pattern(2112, 3), [reply(0)]))
    write('fuzz_fpga_image', 'other_code_first', case(pattern(100, 4), [reply(0, code=2), reply(0)]))
    write('fuzz_fpga_image', 'empty_image', case(b'', []))
    write('fuzz_fpga_image', 'short_reply', case(pattern(10, 5), [bytes([12]) + header(0xFF00, 3)[:12], reply(0)]))


def settings_seeds():
    valid = ('[KnobControl]\nStepID=3\n\n[KeyControl]\nDI=true\n\n'
             '[IqRecorder]\npath=@ByteArray(/tmp)\nformat=1\n')
    write('fuzz_settings_reads', 'valid.ini', valid)
    write('fuzz_settings_reads', 'out_of_range.ini',
          '[KnobControl]\nStepID=9\n\n[KeyControl]\nDI=2\n\n[IqRecorder]\npath=@ByteArray(/no/such/folder)\nformat=7\n')
    write('fuzz_settings_reads', 'wrong_types.ini',
          '[KnobControl]\nStepID=fast\n\n[KeyControl]\nDI=@Variant(\\0\\0\\0\\x7f)\n\n'
          '[IqRecorder]\npath=42\nformat=@ByteArray(wave)\n')
    write('fuzz_settings_reads', 'negative.ini', '[KnobControl]\nStepID=-1\n\n[IqRecorder]\nformat=-2147483648\n')
    write('fuzz_settings_reads', 'broken_syntax.ini', '[KnobControl\nStepID\n=4\n[]\n\x00\xff\n')


def sim_wire_seeds():
    write('fuzz_sim_wire', 'info_request', header(0xFF32, 0x001A, 0, 0, 1))
    write('fuzz_sim_wire', 'setting_with_payload', header(0xFF32, 0x0005, 4, 0, 1) + struct.pack('<I', 14074000))
    write('fuzz_sim_wire', 'go_to_boot', header(0xFF32, 0x001C, 0, 0, 1))
    # Boot-loader requests end in an odd byte, which puts the simulated device in its boot loader.
    write('fuzz_sim_wire', 'boot_probe_serial', header(0xFF00, 0x0005, 0, 0, 0, 0x01000000))
    write('fuzz_sim_wire', 'boot_revision', header(0xFF31, 0x0004, 0, 0, 0, 0x01000000))
    write('fuzz_sim_wire', 'boot_block', header(0xFF31, 0x0002, 1024, 1024) + pattern(1023, 6) + b'\x01')
    write('fuzz_sim_wire', 'boot_quit', header(0xFF31, 0x0006, 0, 0, 0, 0x01000000))
    write('fuzz_sim_wire', 'short', header(0xFF32, 0x001A)[:17])


def sim_control_seeds():
    counters = ('stream rx-sent 1000 tx-sent 20 side-sent 31 rx-replies 998 tx-replies 20 bare 3 full 1015 '
                'late 2 faults 0 skipped 1 malformed 0 pauses 1 last-pause-ms 120 last-pause-end-ms 5000\n')
    flash = 'flash ' + pattern(16, 7).hex() + '\n'
    recs = ('rec 1234567890 in 198.18.0.2 50001 198.18.0.1 40001 ' + header(0xFF32, 0x1A, 0, 0, 1).hex() + '\n'
            'rec 1234567999 out 198.18.0.2 50001 198.18.0.1 40001 ' + (header(0xFF32, 0x1A) + bytes(49)).hex() + '\n'
            'rec 1234568000 in 198.18.0.2 50001 198.18.0.1 40001\n')
    replies = 'reply ' + struct.pack('<IHI', 7, 0xFFFE, 0).hex() + '\nreply \n'
    state = 'state mode boot version 72 8 serial 4711 flash-blocks 448 flash-check 1\n'
    answers = (counters + 'ok\n' + flash + 'ok\n' + recs + 'ok\n' + replies + 'ok\n' + state + 'ok\n' + state + 'ok\n'
               + state + 'ok\n')
    write('fuzz_sim_control', 'every_answer', answers + 'sequences 65535 7\nok\n')
    write('fuzz_sim_control', 'sequences_out_of_range', answers + 'sequences 65536 -1\nok\n')
    write('fuzz_sim_control', 'errors', 'err unknown request\nerr no stream\n' + flash + 'ok\nerr bad\n')
    write('fuzz_sim_control', 'cut_short', counters[:40])
    write('fuzz_sim_control', 'bad_hex', 'stream rx-sent x\nok\nflash 0g\nok\nrec 1 in a 1 b 2 abc\nok\nreply 0z\nok\n')


def sim_options_seeds():
    def args(*words):
        return b'\0'.join(w.encode() for w in words)

    write('fuzz_sim_options', 'everything', args('--address', '198.18.0.2', '--second-address', '198.18.0.3',
                                                 '--port', '50001', '--version', '72.8', '--serial', '4711',
                                                 '--boot', '--drop', 'any:3', '--short', '26:20', '--delay', '5',
                                                 '--other-port', '--reply-second-address', '--double',
                                                 '--control-fd', '3', '--max-seconds', '60'))
    write('fuzz_sim_options', 'scenes', args('--scene', '0:am,f=-6000,l=-40', '--scene', '1:nfm,at=145500000,ctcss=88.5',
                                             '--scene-noise', '0:-90', '--scene-noise', '1:off', '--scene-seed', '1:7',
                                             '--transmit-blank'))
    write('fuzz_sim_options', 'scene_refused', args('--scene', '0:am,dev=3'))
    write('fuzz_sim_options', 'help', args('--help'))
    write('fuzz_sim_options', 'hex_numbers', args('--port', '0xC351', '--drop', '0x1a:1', '--serial', '010'))
    write('fuzz_sim_options', 'bad_value', args('--port', '70000'))
    write('fuzz_sim_options', 'missing_value', args('--delay'))
    write('fuzz_sim_options', 'impaired', args('--impair-in', 'loss=0.01,dup=0.01,reorder=0.05:3,seed=7',
                                               '--impair-out', 'delay=5:2,burst=0.001:200'))
    write('fuzz_sim_options', 'impair_refused', args('--impair-out', 'reorder=0.5'))


def sim_impairment_seeds():
    write('fuzz_sim_impairment', 'soak', 'loss=0.01,dup=0.01,reorder=0.05:3,seed=7')
    write('fuzz_sim_impairment', 'everything', 'seed=18446744073709551615,burst=0.5:60000,delay=10000:10000,'
                                               'reorder=1:64,dup=1,loss=0.5')
    write('fuzz_sim_impairment', 'off', 'off')
    write('fuzz_sim_impairment', 'near_misses', 'reorder=0.1:0,delay=1:-1,loss=1e400')


def sim_scene_seeds():
    write('fuzz_sim_scene', 'every_kind',
          'scene add 0 tone,f=-1000,l=-30\n'
          'scene add 0 am,f=-6000,l=-40,tone=1000,depth=0.5\n'
          'scene add 0 usb,at=7074000,l=-60\n'
          'scene add 1 lsb,f=12000,tone=700\n'
          'scene add 1 cw,f=600,on=50,off=70,rise=4,fall=8\n'
          'scene add 1 nfm,f=-12500,dev=2500,ctcss=88.5,ctcssdev=375\n'
          'scene add 0 wfm,f=0,left=1000,right=2500,la=1,ra=1,pilot=0.1,dev=75000\n'
          'scene add 1 impulses,l=-6,rate=200,width=20\n'
          'scene noise 0 -90\nscene noise 1 off\nscene seed 1 7\nscene level 0 1 -20\n'
          'scene show 0\nscene clear 1\n7073000\n')
    write('fuzz_sim_scene', 'refused',
          'scene add 2 tone\nscene add 0 am,dev=1\nscene add 0 tone,f=1,at=2\nscene add 0 cw,on=5,rise=6\n'
          'scene level 0 9 -3\nscene noise 0 1\nscene seed 0 -1\nscene\nscene transmit\nstream stop\n')
    write('fuzz_sim_scene', 'numbers', 'scene add 0 tone,f=1e5,l=-1e2\nscene add 0 tone,f=0x10,l=-inf\n'
          'scene add 1 am,at=4.9999999999999994e8,depth=1\n')


def wave(channels, bits, rate, frames, extra=b'', data_size=None):
    """A RIFF/WAVE file with an optional chunk before the samples."""
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    samples = pattern(frames * align, 8)
    size = len(samples) if data_size is None else data_size
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + extra + b'data' + struct.pack('<I', size) + samples
    return b'RIFF' + struct.pack('<I', len(body)) + body


def iq_recording_seeds():
    write('fuzz_iq_recording', 'stereo_24bit.wav', wave(2, 24, 312500, 64))
    odd = b'LIST' + struct.pack('<I', 5) + b'INFOx' + b'\0'
    write('fuzz_iq_recording', 'chunk_before_data.wav', wave(2, 24, 78125, 16, extra=odd))
    write('fuzz_iq_recording', 'sixteen_bit.wav', wave(2, 16, 48000, 16))
    write('fuzz_iq_recording', 'data_longer_than_file.wav', wave(2, 24, 312500, 8, data_size=6000))
    write('fuzz_iq_recording', 'not_wave', b'RIFF\0\0\0\0AVI LIST')


def firmware_seeds():
    # Input: the image's length (u24), then its content, repeated to that length.
    flash = 0x70000

    def image(n, content=b''):
        return struct.pack('<I', n)[:3] + content

    write('fuzz_firmware_image', 'empty', b'')
    write('fuzz_firmware_image', 'short', image(12, b'short image\n'))
    write('fuzz_firmware_image', 'block_and_more', image(1043, pattern(1043, 8)))
    # Code throughout the flash, its last four bytes taken by the CRC.
    write('fuzz_firmware_image', 'flash_size', image(flash, pattern(4096, 9)))
    # One byte past the flash: refused whole.
    write('fuzz_firmware_image', 'past_flash', image(flash + 1, pattern(4096, 10)))


def sensor_seeds():
    # A button packet: another type, which the sensor parser never sees.
    write('fuzz_sensor_packet', 'buttons_type', struct.pack('<HH', 0, 0x1F01) + bytes(12))


def button_seeds():
    # A button packet: the 10-byte stream header of type 0x1F01, the status word (u32) at 18,
    # 34 bytes in all.
    def buttons(word, size=34, sequence=0):
        p = struct.pack('<HHHHH', 0, 0x1F01, sequence, 0, 0) + bytes(8) + struct.pack('<I', word)
        return (p + bytes(max(0, size - len(p))))[:size]

    write('fuzz_button_status', 'idle', buttons(0))
    write('fuzz_button_status', 'every_input', buttons(0x0FFF, sequence=1))
    write('fuzz_button_status', 'ptt_and_paddles', buttons(0x0007, sequence=2))
    write('fuzz_button_status', 'swr_trip', buttons(3 << 24, sequence=3))
    write('fuzz_button_status', 'last_code_with_tuner', buttons(0xFF000800, sequence=4))
    write('fuzz_button_status', 'status_only', buttons(0x00000180, size=22))
    write('fuzz_button_status', 'one_byte_short', buttons(0x00000001, size=21))
    write('fuzz_button_status', 'sensor_type', struct.pack('<HH', 0, 0x1F00) + bytes(30))


def control_settings_seeds():
    write('fuzz_control_settings', 'valid.ini', '[ControlZavrin2]\npath=@ByteArray(/home/op/calibration)\n')
    write('fuzz_control_settings', 'plain_text.ini', '[ControlZavrin2]\npath=/tmp/cff files\n')
    write('fuzz_control_settings', 'nul_inside.ini', '[ControlZavrin2]\npath=@ByteArray(/tmp/a\\0tail)\n')
    write('fuzz_control_settings', 'nul_first.ini', '[ControlZavrin2]\npath=@ByteArray(\\0/tmp)\n')
    write('fuzz_control_settings', 'empty.ini', '[ControlZavrin2]\npath=\n')
    write('fuzz_control_settings', 'list.ini', '[ControlZavrin2]\npath=/a, /b\n')
    write('fuzz_control_settings', 'wrong_types.ini',
          '[ControlZavrin2]\npath=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n'
          '[Zavrin2]\nip_addr=@Rect(1 2 3 4)\n')
    write('fuzz_control_settings', 'missing.ini', '[Zavrin2]\nport=50001\n')
    write('fuzz_control_settings', 'broken_syntax.ini', '[ControlZavrin2\npath\n=@ByteArray(\n[]\n\x00\xff\n')


def atu_memory_seeds():
    # A value Qt's INI reader rebuilds through QDataStream as it opens the file: a string list
    # whose count no machine can hold (found by fuzzing; it ended the process).
    write('fuzz_atu_memory_ini', 'variant_with_huge_list',
          b'[Za[Zavrin2DX_ATU]\ncell_3\\L=@Variant(\\0\\0\\0\\v+in2DX_ATU]\xfax7f\\0\\0\\0\\x12)\n'
          b'cell_3\x1cC=1,2,3\n[Ot=therr]u\n')
    write('fuzz_atu_memory_ini', 'octal_escaped_variant',
          b'[Zavrin2DX_ATU]\ncell_3\\L=\\100Variant(\\0\\0\\0\\v\\0\\xff\\xff\\xff\\xff)\n')


def main(args):
    if args in (['--help'], ['-h']):
        sys.stdout.write(USAGE)
        return 0
    if args:
        sys.stderr.write('make_seeds.py: "%s" is not an option of make_seeds.py (see the usage below)\n%s'
                         % (args[0], USAGE))
        return 2
    fpga_seeds()
    settings_seeds()
    sim_wire_seeds()
    sim_control_seeds()
    sim_options_seeds()
    sim_impairment_seeds()
    sim_scene_seeds()
    iq_recording_seeds()
    firmware_seeds()
    sensor_seeds()
    button_seeds()
    control_settings_seeds()
    atu_memory_seeds()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
