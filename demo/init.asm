; The bundled demo. It opens the main window, shows it for a moment and ends.
; It grows with the engine: every subsystem that lands adds a scene here.
        let_const v[100], 0
wait:   _wait_time 50
        inc v[100]
        if_goto wait, v[100] < 40      ; about two seconds
        end
