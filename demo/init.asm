; The bundled demo. It grows with the engine: every subsystem that lands adds a scene here.
; Scene 1: a few slots, a script window over the main one, a palette fade to black and
; back. Scene 2 draws lines over it; scene 3 brings pictures from the demo archive with
; a dissolve, a blended shadow and a wipe; then a short story (story.asm) with a message
; window, a choice, vertical and smoothed text. A banner along the bottom says what to
; press: a click or Return goes on, Escape ends the demo at any time, and so does closing
; its window. Escape comes as a key event, so a tap shorter than a timer pass counts too.
; Before the scenes, the title screen (title.asm) with the menu bar (menu.asm answers
; it): a new game asks for the player's name; a loaded one goes straight to its story.
        _set_key_event_mode 27, 1
        _set_key_event on_key
        ; sound: music looped on channel 0
        _dsound_init
        _dsound_load 0, "MUSIC.OGG", 0
        _dsound_play 0, 1, 0
        _set_menu_event on_menu
        ; the banner: a true-colour window above everything else, written in direct text
        _create_window_z 9, 1, 9, 0, 572, 800, 28, 0, 0
        _change_color 9, 24
        _set_text_area 9, 0, 0, 800, 28
        _set_clear_color 9, 0x3C1E1E
        _clear_text_area 9
        _create_text_font 16, 0
        _text_out 9, 150, 6, 0x78E6FA, v[13], v[14], "クリックかリターンで先へ　　Esc かウィンドウを閉じると終わり"
        _gosub_text "TITLE.SO4"
        if_goto story, v[30] > 0
        _set_palette_rgb_nodraw 20, 30, 40, 90
        _set_palette_rgb_nodraw 21, 230, 200, 80
        _set_palette_rgb_nodraw 22, 200, 60, 60
        _set_palette_rgb 23, 90, 170, 110
        _set_clear_color 0, 20
        _clear_text_area 0
        _set_text_area 0, 40, 40, 200, 120
        _set_clear_color 0, 22
        _clear_text_area 0
        _set_text_area 0, 280, 60, 160, 300
        _set_clear_color 0, 23
        _clear_text_area 0
        ; a script window of its own, in true colour, over the main window
        _create_window_z 1, 1, 1, 380, 240, 240, 160, 0x00C00000, 0
        _change_color 1, 24
        _set_clear_color 1, 0x50C8E6
        _clear_text_area 1
        _set_text_area 1, 20, 20, 200, 40
        _set_clear_color 1, 0x3C3CC8
        _clear_text_area 1
        _wait_time 800
        ; fade to black and back
        let v[1001], 0
        let v[1003], 0
        let v[1004], 12
        _wait_palette
        _wait_time 300
        let v[1003], 255
        _wait_palette
; Scene 2: lines. A fan swept out one line per tick, a star drawn as one chain, a grid
; of separate lines, and the same in true colour inside the script window.
        _set_palette_rgb_nodraw 24, 240, 240, 240
        _set_palette_rgb 25, 250, 220, 60
        let v[101], 0
fan:    _line 0, 24, 140, 580, v[101] * 15 + 20, 200
        _wait_time 55
        inc v[101]
        if_goto fan, v[101] <= 16
        _polyline 0, 25, 700, 420, 730, 560, 640, 470, 760, 470, 670, 560, 700, 420
        _lines 0, 24, 60, 60, 220, 60, 60, 100, 220, 100, 60, 140, 220, 140
        _lines 0, 24, 100, 45, 100, 155, 140, 45, 140, 155, 180, 45, 180, 155
        _polyline24 1, 0xFFFFFF, 120, 70, 200, 115, 120, 155, 40, 115, 120, 70
        _lines24 1, 0x8C3C14, 40, 70, 200, 155, 40, 155, 200, 70
        _line24 1, 0x202020, -50, 158, 300, 158
;
; Scene 3: pictures from the demo archive. The screen fades to black while the dusk
; picture (grph256) brings its palette, fades back, and the picture dissolves in through
; the eight pattern steps; the sea picture (pt1) fills the true-colour window, its banner
; comes back with a blended shadow under it.
        _wait_time 1500
        let v[1003], 0
        _wait_palette
        _create_window 2, 0, 0, 0, 320, 240, 0, 0
        load_grph256 2, -1, 0, 0, 0, -3, v[300], "DUSK.G256"
        ; the voice line, streamed from its WA1 file on channel 1, over softer music
        _mixer_set_dsound_fader_vol 0, 24000
        _dsound_load_play 1, 1, "VOICE.WA1", 1, 0, 0, 0
        _set_text_area 0, 0, 0, 800, 600
        _set_clear_color 0, 10
        _clear_text_area 0
        let v[1003], 255
        _wait_palette
        let v[1024], 1
        copy 2, -1, 2, 0, 0, 320, 240, 0, 240, 180
        loadgrph 1, -1, 0, -40, -40, "SEA.PT1"
        _set_clear_color 1, 0x3C3CC8
        _clear_text_area 1
        _scale_copy_bgr 60, 60, 60, 1, 26, 60, 200, 8, 1, 26, 60
        _show_rect 1, 0, 0, 240, 160
; A wipe ends the scene: the next picture sweeps in, column strip by column strip.
        _wait_time 2000
        _create_window 3, 0, 0, 0, 800, 600, 0, 0
        _set_text_area 3, 0, 0, 800, 600
        _set_clear_color 3, 10
        _clear_text_area 3
        copy 0, -1, 2, 0, 0, 320, 240, 3, 40, 320
        _transition_init
        _transition 2, 0, 3
        _wait_time 1500
story:  _gosub_text "STORY.SO4"
        _gosub_text "CD_MIDI.SO4"
        _gosub_text "MOVIE.SO4"
        gosub fade_out
; Then the demo waits for the player: its events end it.
wait:   _wait_time 1000
        goto wait

; Escape pressed: the music fades out, then the demo ends.
on_key: _get_key_event v[10], v[11]
        gosub fade_out
        end
; The music fades to silence in 16 ticks and its channel stops.
fade_out:
        _dsound_set_fade_end 0, 1
        _dsound_set_fade 0, -4096, 1
        _wait_time 900
        return
; A menu command: the window's close button (0xFFFE) ends the demo; the others are the
; menu bar's and the title buttons' (menu.asm).
on_menu:
        _get_menu_id v[12]
        if_goto quit, v[12] == 0xFFFE
        _gosub_text "MENU.SO4"
        _return_event_one
quit:   end
