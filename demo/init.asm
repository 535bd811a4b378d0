; The bundled demo. It grows with the engine: every subsystem that lands adds a scene here.
; Scene 1: a few slots, a script window over the main one, a palette fade to black and
; back; any of Return, Space or Escape ends it (or half a minute passing).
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
        let v[100], 0
wait:   _wait_time 55
        _get_key v[10], 13
        _get_key v[11], 32
        _get_key v[12], 27
        if_goto done, v[10] + v[11] + v[12] != 0
        inc v[100]
        if_goto wait, v[100] < 545
done:   end
