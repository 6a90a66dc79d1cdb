" The Vim side of bench-editor-notify.R: UpdateOB() reads the workspace
" tree, as the plug-in's Object Browser does, and nothing else.
function! UpdateOB(what) abort
  let g:tessel_tree = readfile(g:tessel_exchange . '/globenv_' . g:tessel_instance)
  return ''
endfunction

call writefile(['ready ' . v:servername], g:tessel_log, 'a')
