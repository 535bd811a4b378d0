; The demo's menu commands: init.asm's menu event hands every command but the window's
; close button here with _gosub_text, its identifier in v[12]. The menu bar (title.asm
; builds it): 101 save, 102 load, 103 quit, 111 the detailed settings; the title
; screen's buttons send 201 to 203, which only go to v[31] for the title to act on.
;
; One saved game, "SAVE1.DAT" in the player's save folder. It holds the story's scene
; (v[30]) and the player's name; loading it starts the demo again, and title.asm sends
; it straight back to that scene. The settings dialog binds two pages to cells that
; saved games leave alone: the text speed (v[1100], 0 slow .. 8 at once) and the
; automatic page turn (v[1101], seconds, 0 off).
        if_goto button, v[12] >= 201 && v[12] <= 203
        if_goto save, v[12] == 101
        if_goto load, v[12] == 102
        if_goto quit, v[12] == 103
        if_goto settings, v[12] == 111
        _return_text
button: let v[31], v[12]
        _return_text

; Only the story can be saved: before it there is no place to come back to.
save:   if_goto done, v[30] == 0
        _save_game "SAVE1.DAT", v[32]
        if_goto failed, v[32] != 0
        _message_box v[32], 0x40, "セーブしました。"
        goto done
failed: _message_box v[32], 0x30, "セーブできませんでした。"
        goto done

load:   _exist_file v[32], "SAVE1.DAT"
        if_goto restore, v[32] == 1
        _message_box v[32], 0x30, "セーブデータがありません。"
        goto done
restore:
        _load_game "SAVE1.DAT"

; The detailed settings: page 0 (メッセージとフレーム) with the speed slider, page 1
; (オートシナリオ) with the wait per page. Whatever the dialog does, the demo goes on
; with the cells as they are afterwards.
settings:
        _clear_config_options
        _set_config_option_var 0, 0, v[1100]
        _set_config_option_value 0, 0, 8
        ; the message font: a list of the two faces (strings 0 and 1)
        _set_config_option_string 0, "ＭＳ ゴシック"
        _set_config_option_string 1, "ＭＳ 明朝"
        _set_config_option_var 0, 1, v[1106]
        _set_config_option_value 0, 1, 0
        _set_config_option_value2 0, 1, 2
        ; smoothing 0..2 and the frame's opacity 0..4: kept for the story to read
        _set_config_option_var 0, 2, v[1107]
        _set_config_option_value 0, 2, 2
        _set_config_option_var 0, 3, v[1108]
        _set_config_option_value 0, 3, 4
        _set_config_option_var 1, 0, v[1101]
        _set_config_option_value 1, 0, 4
        ; a wait added to every automatic page turn, 0..4 seconds, and the same after a
        ; voice (the demo has none); which messages wait (strings 2 and 3); bit 0 of
        ; v[1110]: wait for the voice
        _set_config_option_var 1, 1, v[1109]
        _set_config_option_value 1, 1, 4
        _set_config_option_var 1, 2, v[1111]
        _set_config_option_value 1, 2, 4
        _set_config_option_string 2, "すべてのメッセージ"
        _set_config_option_string 3, "音声のないメッセージだけ"
        _set_config_option_var 1, 3, v[1112]
        _set_config_option_value 1, 3, 2
        _set_config_option_value2 1, 3, 2
        _set_config_option_var 1, 4, v[1110]
        _set_config_option_value 1, 4, 0
        _config_dialog 3, v[1104]
        gosub face
        let v[1100], v[1100] * (v[1100] >= 0 && v[1100] <= 8) + 8 * (v[1100] > 8)
        let v[1101], v[1101] * (v[1101] >= 0 && v[1101] <= 4) + 4 * (v[1101] > 4)
        let v[1023], (9 - v[1100]) * (v[1100] < 8)
        goto done

; The message face the settings chose.
face:   if_goto mincho, v[1106] == 1
        _set_mes_font_face "ＭＳ ゴシック"
        return
mincho: _set_mes_font_face "ＭＳ 明朝"
        return

quit:   _dsound_set_fade_end 0, 1
        _dsound_set_fade 0, -4096, 1
        _wait_time 900
        end

; The end of every command: a short wait, so that a box's release wait (which the box
; leaves on top of the event's run mode) ends before the event returns; the return then
; takes the event's own mode off, and the interrupted page wait goes on. (A zero wait
; would not wait at all.)
done:   _wait_time 1
        _return_text
