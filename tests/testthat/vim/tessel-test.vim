" The Vim side of the tests, as the plug-in would have it: UpdateOB() and
" RFillLibList() record each call in g:tessel_log and read the exchange
" file(s) that the call names, keeping a copy of what they read beside the
" log (seen_<file>). The copy is made before the call is logged, and put in
" place by a rename, so that a test that sees the call in the log finds the
" whole copy. g:tessel_exchange and g:tessel_instance come from --cmd at
" start.
function! s:Read(prefix) abort
  let l:name = a:prefix . g:tessel_instance
  let l:lines = readfile(g:tessel_exchange . '/' . l:name, 'b')
  let l:seen = fnamemodify(g:tessel_log, ':h') . '/seen_' . l:name
  call writefile(l:lines, l:seen . '.part', 'b')
  call rename(l:seen . '.part', l:seen)
endfunction

function! UpdateOB(what) abort
  if a:what ==# 'GlobalEnv' || a:what ==# 'both'
    call s:Read('globenv_')
  endif
  if a:what ==# 'libraries' || a:what ==# 'both'
    call s:Read('liblist_')
  endif
  call writefile(['UpdateOB(' . a:what . ')'], g:tessel_log, 'a')
  return ''
endfunction

function! RFillLibList() abort
  call s:Read('libnames_')
  call writefile(['RFillLibList()'], g:tessel_log, 'a')
  return ''
endfunction

call writefile(['ready ' . v:servername], g:tessel_log, 'a')

