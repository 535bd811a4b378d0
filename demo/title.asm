; The menu bar and the title screen, run by init.asm with _gosub_text before the first
; scene. The bar: ゲーム (save, load, quit), 設定 (the detailed settings) and the
; engine's own help popup with the version item; menu.asm answers its commands. The
; title: three screen buttons, each with a normal, a hover and a pressed look drawn here
; into a hidden picture; "つづきから" is greyed and takes no clicks while there is no
; saved game. "はじめる" (or Return) asks for the player's name, which the story uses.
;
; Cells: v[30] the story's scene (0 outside the story; a loaded game has it set, and
; goes straight back to its story), v[31] the title button chosen (menu.asm sets it),
; v[32]..v[39] scratch; string variable 10 the player's name, 11 a button's label. The
; player's settings live in cells that saved games leave alone: v[1100] the text speed
; (0 slow .. 8 at once), v[1101] the automatic page turn (0 off, else seconds),
; v[1103] the menu bar is built, v[1104] the settings dialog's page, v[1105] the
; settings have their first values, v[1106] the message face (0 gothic, 1 mincho),
; v[1107] smoothing, v[1108] the frame's opacity, v[1109] a wait added to each automatic
; page turn (seconds), v[1110] bit 0: wait for voices, v[1111] the wait after a voice,
; v[1112] which messages wait.
        if_goto settings_ok, v[1105] == 1
        let v[1100], 7
        let v[1101], 0
        let v[1104], 0
        let v[1105], 1
        let v[1106], 0
        let v[1107], 0
        let v[1108], 4
        let v[1109], 0
        let v[1110], 0
        let v[1111], 0
        let v[1112], 0
settings_ok:
        ; menus outlive a loaded game, so the bar is built once
        if_goto bar_ok, v[1103] == 1
        _menu_insert_popup 0, 0, 0, 1, "ゲーム(&G)"
        _menu_insert 1, -1, 0, 101, "セーブ(&S)"
        _menu_insert 1, -1, 0, 102, "ロード(&L)"
        _menu_insert 1, -1, 0x800, 0, ""
        _menu_insert 1, -1, 0, 103, "終了(&X)"
        _menu_insert_popup 0, 1, 0, 2, "設定(&O)"
        _menu_insert 2, -1, 0, 111, "詳細設定(&C)..."
        _menu_redraw
        let v[1103], 1
bar_ok:
        if_goto resume, v[30] > 0
        ; nothing to save before the story begins
        _menu_enable 1, 0, 1

; The title screen: a true-colour window over the main one, a sky darkening upwards over
; a sea, the title with a shadow, the buttons.
        _create_window_z 11, 1, 8, 0, 0, 800, 572, 0, 0
        _change_color 11, 24
        _create_window 12, 0, 0, 0, 880, 156, 0, 0
        _change_color 12, 24
        _create_window 13, 0, 0, 0, 800, 64, 0, 0
        _change_color 13, 24
        let v[32], 0
sky:    cls24_nodraw 0, (70 - v[32] * 2) * 65536 + (24 + v[32] * 4) * 256 + 20 + v[32] * 8, 11, 0, v[32] * 26, 800, 26
        inc v[32]
        if_goto sky, v[32] < 19
        cls24_nodraw 0, 0x503C1E, 11, 0, 470, 800, 102
        cls24_nodraw 0, 0x8C7850, 11, 0, 470, 800, 2
        cls24_nodraw 0, 0x6E5A32, 11, 120, 492, 560, 2
        cls24_nodraw 0, 0x6E5A32, 11, 220, 517, 360, 2
        cls24_nodraw 0, 0x6E5A32, 11, 320, 542, 160, 2
        _create_text_font 48, 0
        _strcpy 11, 0, "港町の夕暮れ"
        _text_out_surface 13, 0, 0, 0xFFFFFF, v[32], v[33], "$S11"
        _text_out_surface 11, (800 - v[32]) / 2 + 3, 103, 0x201008, v[32], v[33], "$S11"
        _text_out_surface 11, (800 - v[32]) / 2, 100, 0x78E6FA, v[32], v[33], "$S11"
        _create_text_font 20, 0
        _strcpy 11, 0, "m32vn デモ"
        _text_out_surface 13, 0, 0, 0xFFFFFF, v[32], v[33], "$S11"
        _text_out_surface 11, (800 - v[32]) / 2, 170, 0xE6D2BE, v[32], v[33], "$S11"
        ; the looks: a row per button, a column per look (normal, hover, pressed, greyed)
        _create_text_font 24, 0
        let v[35], 0
        _strcpy 11, 0, "はじめる"
        gosub looks
        let v[35], 52
        _strcpy 11, 0, "つづきから"
        gosub looks
        let v[35], 104
        _strcpy 11, 0, "おわる"
        gosub looks
        _delete_window 13
        ; the buttons in their normal looks; "つづきから" greyed and inert without a save
        copy_nodraw 0, -1, 12, 0, 0, 220, 52, 11, 290, 260
        copy_nodraw 0, -1, 12, 0, 104, 220, 52, 11, 290, 400
        _set_button 0, 201, 11, 290, 260, 220, 52, 12, 0, 0, 12, 220, 0, 12, 440, 0
        _set_button 2, 203, 11, 290, 400, 220, 52, 12, 0, 104, 12, 220, 104, 12, 440, 104
        _exist_file v[32], "SAVE1.DAT"
        if_goto saved, v[32] == 1
        copy_nodraw 0, -1, 12, 660, 52, 220, 52, 11, 290, 330
        _set_button 1, 202, 11, 290, 330, 220, 52, 12, 660, 52, 12, 660, 52, 12, -2, 0
        goto shown
saved:  copy_nodraw 0, -1, 12, 0, 52, 220, 52, 11, 290, 330
        _set_button 1, 202, 11, 290, 330, 220, 52, 12, 0, 52, 12, 220, 52, 12, 440, 52
shown:  _show_rect 11, 0, 0, 800, 572

; Wait for a button: its identifier comes as a menu command, which menu.asm puts in v[31].
; Return held down starts a new game too, for a player at the keyboard.
choose: let v[31], 0
wait:   _wait_time 55
        _get_key v[32], 13
        if_goto start, v[32] != 0
        if_goto wait, v[31] == 0
        if_goto start, v[31] == 201
        if_goto quit, v[31] == 203
        _exist_file v[32], "SAVE1.DAT"
        if_goto load, v[32] == 1
        _message_box v[32], 0x30, "セーブデータがありません。"
        goto choose
load:   _load_game "SAVE1.DAT"
quit:   _dsound_set_fade_end 0, 1
        _dsound_set_fade 0, -4096, 1
        _wait_time 900
        end

; A new game: the player's name, "ミナト" unless another is given.
start:  _clear_button 0
        _clear_button 1
        _clear_button 2
        _strcpy 10, 0, "ミナト"
        _input_box v[32], 10, 0, 17, "名前の入力", "あなたの名前を入れてください(全角8文字まで)", "決定", "キャンセル"
        _strlen_str v[33], 10, 0
        if_goto named, v[32] == 1 && v[33] > 0
        _strcpy 10, 0, "ミナト"
named:  _delete_window 12
        _delete_window 11
        _create_text_font 16, 0
        _return_text

; A loaded game goes back to its scene. Windows outlive the load: every one but the
; banner (slot 9, made again already) goes, whatever was on the screen when the game was
; loaded, and the stage the story draws on (the dusk picture in slot 2, its palette on
; the screen, the music turned down) is made again, as the first scenes made it.
resume: let v[32], 1
clean:  if_goto kept, v[32] == 9
        _delete_window v[32]
kept:   inc v[32]
        if_goto clean, v[32] < 256
        _create_window 2, 0, 0, 0, 320, 240, 0, 0
        load_grph256 2, -1, 0, 0, 0, -3, v[300], "DUSK.G256"
        let v[1003], 256
        ; the music as soft as it is under the story
        _mixer_set_dsound_fader_vol 0, 24000
        _return_text

; One button's four looks in row v[35] of slot 12, its label in string variable 11.
looks:  let v[34], 0
        let v[36], 0xE6C8A0
        let v[37], 0x3C2814
        let v[38], 0xF0F0F0
        let v[39], 0
        gosub look
        let v[34], 220
        let v[36], 0x78E6FA
        let v[37], 0x643C1E
        let v[38], 0x78E6FA
        gosub look
        let v[34], 440
        let v[37], 0x28140A
        let v[39], 2
        gosub look
        let v[34], 660
        let v[36], 0x707070
        let v[37], 0x404040
        let v[38], 0x909090
        let v[39], 0
        gosub look
        return
; A look at (v[34], v[35]): a frame of colour v[36], the inside v[37], the label in
; v[38] centred (measured in the scratch slot 13) and moved by v[39] pixels.
look:   cls24_nodraw 0, v[36], 12, v[34], v[35], 220, 52
        cls24_nodraw 0, v[37], 12, v[34] + 2, v[35] + 2, 216, 48
        _text_out_surface 13, 0, 0, 0xFFFFFF, v[32], v[33], "$S11"
        _text_out_surface 12, v[34] + (220 - v[32]) / 2 + v[39], v[35] + (52 - v[33]) / 2 + v[39], v[38], v[32], v[33], "$S11"
        return
