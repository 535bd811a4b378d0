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
        _set_config_option_var 1, 0, v[1101]
        _set_config_option_value 1, 0, 4
        _config_dialog 3, v[1104]
        let v[1100], v[1100] * (v[1100] >= 0 && v[1100] <= 8) + 8 * (v[1100] > 8)
        let v[1101], v[1101] * (v[1101] >= 0 && v[1101] <= 4) + 4 * (v[1101] > 4)
        let v[1023], (9 - v[1100]) * (v[1100] < 8)
        goto done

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
