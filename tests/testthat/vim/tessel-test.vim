" The Vim side of the tests, as the plug-in would have it: UpdateOB() and
" RFillLibList() record each call in g:tessel_log and read the exchange
" file(s) that the call names, keeping a copy of what they read beside the
" log (seen_<file>). g:tessel_exchange and g:tessel_instance come from
" --cmd at start.
function! s:Read(prefix) abort
  let l:name = a:prefix . g:tessel_instance
  let l:lines = readfile(g:tessel_exchange . '/' . l:name, 'b')
  call writefile(l:lines, fnamemodify(g:tessel_log, ':h') . '/seen_' . l:name, 'b')
endfunction

function! UpdateOB(what) abort
  call writefile(['UpdateOB(' . a:what . ')'], g:tessel_log, 'a')
  if a:what ==# 'GlobalEnv' || a:what ==# 'both'
    call s:Read('globenv_')
  endif
  if a:what ==# 'libraries' || a:what ==# 'both'
    call s:Read('liblist_')
  endif
  return ''
endfunction

function! RFillLibList() abort
  call writefile(['RFillLibList()'], g:tessel_log, 'a')
  call s:Read('libnames_')
  return ''
endfunction

call writefile(['ready ' . v:servername], g:tessel_log, 'a')

