" A Vim side without the plug-in's functions (UpdateOB, RFillLibList): it
" only says in g:tessel_log that it is ready.
call writefile(['ready ' . v:servername], g:tessel_log, 'a')
