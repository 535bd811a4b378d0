; CD audio and MIDI, run by init.asm with _gosub_text after the story. The demo's music
; pauses while a card in a window of its own says what plays: first track 2 of the
; virtual CD (CD/track02.ogg beside the demo, made at build time, as a player's ripped
; disc would be), waited for with _wait_cdda; then a MIDI tune from the archive
; (TUNE.MID, written at build time by our own MIDI writer) through the synthesizer, its
; end polled with _is_midi_playing. A demo copied without its CD folder skips the CD.
        _dsound_stop 0
        _create_window_z 6, 1, 6, 200, 220, 400, 132, 0, 0
        _change_color 6, 24
        _set_text_area 6, 0, 0, 400, 132
        _set_clear_color 6, 0x402814
        _clear_text_area 6
        _text_out 6, 24, 18, 0xF0E6C8, v[13], v[14], "CD：トラック 2（CD/track02.ogg）"
        _read_cdda_toc v[20]
        if_goto midi, v[20] != 0
        _play_cdda v[21], 2, 0, 0, 0, 3, 0, 0, 0, 1
        _wait_cdda
midi:   _text_out 6, 24, 54, 0xF0E6C8, v[13], v[14], "MIDI：TUNE.MID（シンセサイザー）"
        _play_midi "TUNE.MID", 1
poll:   _wait_time 110
        _is_midi_playing v[22]
        if_goto poll, v[22] == 1
        _text_out 6, 24, 90, 0x78E6FA, v[13], v[14], "おわり"
        _wait_time 700
        _delete_window 6
        _dsound_play 0, 1, 0
        _return_text
